// The hit test's events for the explain program (trace/trace.h): what it
// made of the window list and of each entry. Read from the list alone:
// an explanation makes no call the request would not make.
#pragma once

#include <cstddef>

#include "access/platform.h"
#include "hittest/window_list.h"
#include "trace/trace.h"

namespace hitname {

// How the list read: listRead, or why the walk cannot start.
trace::Verdict listVerdict(const std::optional<Plist>& windows);

// One entry of the list and the verdict on it; `candidate` when
// candidateOf gave one, else its number, owner and bounds as the entry has
// them.
void noteWindow(std::size_t index, const Plist& window, const WindowCandidate* candidate, trace::Verdict verdict,
                double x, double y);

}  // namespace hitname
