#include "service/service.h"

#include <string>
#include <string_view>

#include "access/limits.h"
#include "access/platform.h"
#include "access/request_reads.h"
#include "access/unanswering.h"
#include "describe/describe.h"
#include "describe/vocabulary.h"
#include "hittest/hittest.h"
#include "pages/pages.h"
#include "service/lines.h"
#include "service/protocol.h"
#include "service/os.h"
#include "service/termination.h"
#include "trace/trace.h"

namespace hitname {
namespace {

void answerLine(const Line& line, std::string& decoded, std::string& reply) {
  try {
    const std::optional<Request> request = parseRequest(lineText(line.bytes, decoded, line.cut), line.cut);
    if (!request) return;
    std::optional<Description> target;
    try {
      target = targetOf(*request);
    } catch (...) {
      // Out of memory deep inside a lookup: the request still gets its
      // reply, with no target.
    }
    reply.clear();
    appendReply(reply, request->id, target);
    reply.push_back('\n');
    writeLine(reply);
  } catch (...) {
    // Out of memory for the request or its reply: the line gets none.
  }
}

}  // namespace

std::optional<Description> targetOf(const Request& request, bool* elementFound) {
  if (elementFound) *elementFound = false;
  // The request starts afresh: every application may be asked again and
  // every element is read once. The core keeps none of its reads for the
  // next request; a backend may keep what the applications' events keep
  // true (the Linux backend's records per connection, docs/linux.md).
  const RequestReads scope;
  const bool trusted = platform::isProcessTrusted();
  if (trace::on()) trace::emit({.kind = trace::Kind::trust, .flag = trusted});
  if (!trusted) return std::nullopt;
  std::optional<Hit> hit = elementAt(request.x, request.y, request.ownPid, request.skip);
  if (!hit) return std::nullopt;
  if (elementFound) *elementFound = true;
  std::optional<Description> target = describe(hit->element, hit->pid);
  hit->element.reset();
  return target;
}

void prepareState() {
  setLimits();
  buildVocabulary();
  resetPages();
}

int serve() {
  prepareState();
  setProcessMessagingTimeout();
  // Replies go out through writeLine, not stdio; nothing written through
  // stdio may wait in a buffer either.
  os::unbufferStandardOutput();
  os::useBinaryStandardStreams();
  armTermination();

  LineReader input;
  std::string decoded;
  std::string reply;
  try {
    while (const auto line = nextLine(input)) answerLine(*line, decoded, reply);
  } catch (...) {
    // No memory left for the input buffer: taken like a read error, the end
    // of input.
  }
  endOfInput();
  return 0;
}

}  // namespace hitname
