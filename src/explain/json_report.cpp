/*
 * Turns one report into a single compact JSON object: the request's facts, the events in their
 * recorded order, then the reply, the target and the reason. jsonReport passes each event to
 * eventJson and appends the object it gets back. Optional facts are mostly left out rather than
 * written as null, so a reader must test for a key before using it; the target is the exception,
 * being null when there is none. The ordered JSON type keeps keys in the order they are assigned,
 * so moving an assignment moves the key in the output.
 */
#include "explain/json_report.h"

#include <nlohmann/json.hpp>

#include "explain/words.h"

namespace hitname::explain {

using Json = nlohmann::ordered_json;
using trace::Event;
using trace::Kind;
using trace::Verdict;

namespace {

// Event fields change meaning with the kind: flag becomes "trusted", "systemWide" or
// "inWebContent", and level may be an index, a wait or a depth.
Json eventJson(const Event& event) {
  Json out;
  out["event"] = kindName(event.kind);
  if (event.verdict != Verdict::none) out["verdict"] = verdictName(event.verdict);
  switch (event.kind) {
    case Kind::trust: out["trusted"] = event.flag; break;
    case Kind::windowList: out["entries"] = event.number; break;
    case Kind::window:
      out["index"] = event.level;
      out["number"] = event.number;
      out["pid"] = event.pid;
      if (!event.text.empty()) out["owner"] = event.text;
      if (event.flag) out["windowServer"] = true;
      out["bounds"] = {{"x", event.bounds.x}, {"y", event.bounds.y}, {"width", event.bounds.width},
                       {"height", event.bounds.height}};
      out["containsPoint"] = event.inside;
      break;
    case Kind::ask:
      out["pid"] = event.pid;
      if (event.flag) out["systemWide"] = true;
      break;
    case Kind::pageSwitch: out["pid"] = event.pid; break;
    case Kind::pageWait:
      // Level counts from 0 and the output from 1: level 0, the first query's element, is written
      // as wait 1.
      out["wait"] = event.level + 1;
      out["inWebContent"] = event.flag;
      break;
    case Kind::lookUp: out["code"] = event.code; break;
    case Kind::elementPid: out["pid"] = event.pid; break;
    case Kind::relook: break;
    case Kind::result: break;
    case Kind::call:
      out["op"] = event.op;
      if (!event.attribute.empty()) out["attribute"] = event.attribute;
      out["code"] = event.code;
      out["microseconds"] = event.microseconds;
      break;
    case Kind::unanswering:
      // The request's budget spans applications, so no single pid belongs to it.
      if (event.verdict != Verdict::requestBudget) out["pid"] = event.pid;
      if (event.microseconds) out["microseconds"] = event.microseconds;
      break;
    case Kind::editableStep:
    case Kind::contextStep:
    case Kind::nameStep:
      out["level"] = event.level;
      if (!event.role.empty()) out["role"] = event.role;
      if (event.kind == Kind::nameStep && event.flag) out["field"] = true;
      if (event.kind == Kind::contextStep && event.verdict == Verdict::chosen) out["context"] = event.text;
      break;
    case Kind::candidate:
      out["attribute"] = event.attribute;
      // A refused candidate shows its attribute and verdict but not its text.
      if (event.verdict == Verdict::chosen) out["name"] = event.text;
      break;
    case Kind::secretNoted: break;
    case Kind::app:
      out["pid"] = event.pid;
      if (event.flag) out["name"] = event.text;
      break;
    case Kind::windowTitle:
    case Kind::role:
      if (event.flag) out["text"] = event.text;
      break;
  }
  return out;
}

}  // namespace

std::string jsonReport(const Report& report) {
  Json out;
  out["point"] = {{"x", report.request.x}, {"y", report.request.y}};
  out["ownPid"] = report.request.ownPid;
  // Created before the loop so that an empty list is written as []; otherwise the key would be
  // missing.
  out["skip"] = Json::array();
  for (const std::int64_t number : report.request.skip) out["skip"].push_back(number);
  if (!report.note.empty()) out["note"] = report.note;
  out["events"] = Json::array();
  for (const Event& event : report.events) out["events"].push_back(eventJson(event));
  out["reply"] = report.reply;
  // Stays null without a target; an empty description would give {} instead.
  Json target = nullptr;
  if (report.target) {
    target = Json::object();
    for (const auto& [key, value] : *report.target) target[key] = value;
  }
  out["target"] = std::move(target);
  out["why"] = why(report);
  // Texts from other applications are UTF-8 by construction; `replace`
  // only guards the writer against ever throwing.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace hitname::explain
