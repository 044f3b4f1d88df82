// The hit test's events for the explain program (trace/trace.h): what it
// made of the window list and of each entry. Read from the list alone:
// an explanation makes no call the request would not make.
#pragma once

#include <cstddef>

#include "access/platform.h"
#include "hittest/window_list.h"
#include "trace/trace.h"

namespace hitname {

// One entry of the list and the verdict on it; the bounds `candidate`
// has when candidateOf gave one, else those the entry has.
void noteWindow(std::size_t index, const WindowEntry& window, const WindowCandidate* candidate, trace::Verdict verdict,
                double x, double y);

}  // namespace hitname
