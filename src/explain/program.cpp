#include "explain/program.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "access/unanswering.h"
#include "explain/json_report.h"
#include "explain/process.h"
#include "explain/report.h"
#include "explain/text_report.h"
#include "record/arguments.h"
#include "service/os.h"
#include "service/protocol.h"
#include "service/service.h"
#include "trace/trace.h"

namespace hitname::explain {
namespace {

struct Arguments {
  std::vector<record::Point> points;
  bool json = false;
  bool help = false;
  std::optional<Pid> ownPid;
  std::set<std::int64_t> skip;
  std::string error;
};

Arguments parse(const std::vector<std::string>& arguments) {
  Arguments parsed;
  bool optionsDone = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A point may start with a minus sign: anything that reads as one is one.
    if (const auto point = record::parsePoint(argument)) {
      parsed.points.push_back(*point);
      continue;
    }
    if (!optionsDone && argument == "--") {
      optionsDone = true;
    } else if (!optionsDone && (argument == "-h" || argument == "--help")) {
      parsed.help = true;
    } else if (!optionsDone && argument == "--json") {
      parsed.json = true;
    } else if (!optionsDone && argument == "--pid") {
      const auto pid = i + 1 < arguments.size() ? parseInt32(arguments[i + 1]) : std::nullopt;
      if (!pid) {
        parsed.error = "--pid needs a pid (a 32-bit decimal integer)";
        return parsed;
      }
      parsed.ownPid = *pid;
      ++i;
    } else if (!optionsDone && argument == "--skip") {
      if (i + 1 >= arguments.size()) {
        parsed.error = "--skip needs a list of window numbers";
        return parsed;
      }
      // As the request grammar reads its skip field: bad pieces dropped.
      parsed.skip = parseSkip(arguments[++i]);
    } else {
      parsed.error = "not a point: \"" + argument + "\"";
      return parsed;
    }
  }
  if (!parsed.help && parsed.points.empty()) parsed.error = "no point given";
  return parsed;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const Program& program) {
  const Arguments parsed = parse(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program.name, parsed.error.c_str(), program.usage);
    return 2;
  }
  if (parsed.help) {
    std::fputs(program.usage, stdout);
    return 0;
  }

  // The same bytes on every platform, as the helper's replies: no CR is
  // added on Windows.
  os::useBinaryStandardStreams();
  // Set once, before the first request, and never again.
  static trace::Log log;
  log.clock = program.clock;
  trace::sink = &log;
  // The helper's start-up, in its order (serve): the state, then the
  // process's messaging timeout.
  prepareState();
  setProcessMessagingTimeout();

  const Pid ownPid = parsed.ownPid.value_or(ownProcessId());
  const std::string note = program.note ? program.note() : std::string();
  std::int64_t id = 0;
  for (const record::Point& point : parsed.points) {
    Report report;
    report.request = Request{++id, point.x, point.y, ownPid, parsed.skip};
    report.note = note;
    log.events.clear();
    try {
      report.target = targetOf(report.request);
    } catch (...) {
      // As the helper: the request still gets its reply, with no target.
    }
    report.events = std::move(log.events);
    log.events.clear();
    appendReply(report.reply, report.request.id, report.target);
    const std::string text = parsed.json ? jsonReport(report) + "\n" : textReport(report, program.untrusted);
    if (!parsed.json && id > 1) std::fputc('\n', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "%s: could not write the explanation\n", program.name);
    return 1;
  }
  return 0;
}

}  // namespace hitname::explain
