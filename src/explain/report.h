// One point's explanation: the request as the explain program made it,
// the events the core emitted while answering it, and the reply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "describe/describe.h"
#include "service/protocol.h"
#include "trace/trace.h"

namespace hitname::explain {

struct Report {
  Request request;
  std::vector<trace::Event> events;
  std::optional<Description> target;
  std::string reply;  // the reply line the helper would write, without its line feed
  std::string note;   // what about the session shapes the answer, or empty
};

}  // namespace hitname::explain
