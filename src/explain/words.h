// The words both printers use: each verdict's name (JSON) and sentence
// (text), result codes, and the one-line answer to "why this reply".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "explain/report.h"
#include "trace/trace.h"

namespace hitname::explain {

// A stable identifier, for programs: "parentsOwnWindow".
std::string_view verdictName(trace::Verdict verdict);
std::string_view kindName(trace::Kind kind);
// What a result code means, in a few words: "no answer (-25204)".
std::string codeWords(std::int64_t code);
// Microseconds as milliseconds with three decimals: "0.500 ms".
std::string duration(std::int64_t microseconds);
// "12,34" as the command line took it, shortest round-trip form.
std::string number(double value);

// Why the reply is what it is, in one sentence, from the events.
std::string why(const Report& report);

}  // namespace hitname::explain
