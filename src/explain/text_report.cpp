/*
 * Renders one report as indented text: the request, a line or more for most events, then the reply
 * and the reason. textReport sends each event to hitTestLine or descriptionLine, which take their
 * wording from the sentence helpers and write through one shared Writer. The Writer holds
 * accessibility calls back until the next line is written, so that they appear beneath the
 * decision they led to. It also remembers which walk is open, so that a walk's title is printed
 * once and its candidates are indented to match. Events must therefore be handled in their
 * recorded order, with one Writer per report.
 */
#include "explain/text_report.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "access/platform.h"
#include "explain/words.h"
#include "hittest/window_list.h"

namespace hitname::explain {

using trace::Event;
using trace::Kind;
using trace::Verdict;

namespace {

// Texts the reply also shows, quoted as the reply would not be: line breaks
// and quotes stay visible on one line.
std::string quoted(const std::string& text) {
  // Example: the text a"b followed by a line feed comes out as "a\"b\x0a", outer quotes included.
  // Bytes from 0x20 up, UTF-8 sequences among them, pass through unchanged apart from the quote
  // and the backslash.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape takes four characters and a terminating null. The casts to unsigned char matter
      // where char is signed: there a UTF-8 byte such as 0xC3 is negative and would pass the test
      // for control characters.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string role(const Event& event) { return event.role.empty() ? "(no role)" : event.role; }

// The alpha limit is printed from the constant itself, so the sentence follows a change to it. A
// verdict without a sentence here falls back to its plain name, as in the other sentence helpers.
std::string windowSentence(Verdict verdict) {
  switch (verdict) {
    case Verdict::invisible: return "transparent (alpha at most " + number(kInvisibleAlpha) + "): looked through";
    case Verdict::noBounds: return "no bounds: passed over";
    case Verdict::skipped: return "on the request's skip list: passed over";
    case Verdict::pointOutside: return "does not contain the point";
    case Verdict::parentsOwnWindow: return "the parent's own window: the answer is null";
    case Verdict::asked: return "contains the point: asked";
    default: return std::string(verdictName(verdict));
  }
}

// Shared by the editable, name and context walks, so a changed sentence shows up in each walk that
// reports that verdict.
std::string stepSentence(const Event& event) {
  switch (event.verdict) {
    case Verdict::top: return "a window or application: the walk stops";
    case Verdict::editable: return "editable: named as a field, by its label (the name walk starts here)";
    case Verdict::notEditable: return "not editable: up to its parent";
    case Verdict::noParent: return "no parent: the walk ends";
    case Verdict::levelLimit: return "its levels are used up: the walk ends";
    case Verdict::unnamed: return "nothing named it: up to its parent";
    case Verdict::notContextRole: return "not a role that gives context: up to its parent";
    case Verdict::noLabel: return "no title or description: up to its parent";
    case Verdict::repeatsSecret: return "its label repeats a password field's value: passed over, up to its parent";
    case Verdict::noRoleWord: return "no role word: up to its parent";
    case Verdict::chosen: return "the context: " + quoted(event.text);
    default: return std::string(verdictName(event.verdict));
  }
}

// The candidate's text is quoted for the chosen verdict alone. The refusals say why without the
// text, which may be the very password or field value that caused the refusal.
std::string candidateSentence(const Event& event) {
  switch (event.verdict) {
    case Verdict::noText: return "no text";
    case Verdict::repeatsValue: return "repeats the field's value: passed over";
    case Verdict::repeatsSecret: return "repeats a password field's value: passed over";
    case Verdict::holdsSecureEditor: return "the title of a field holding a password editor: passed over";
    case Verdict::withheld: return "withheld: a password field, or text inside one";
    case Verdict::chosen: return "names it: " + quoted(event.text);
    default: return std::string(verdictName(event.verdict));
  }
}

// For the two budget verdicts the microseconds are the total waited, not the length of the last
// call. The request's budget names no pid because it stops questions to all applications.
std::string unansweringSentence(const Event& event) {
  switch (event.verdict) {
    case Verdict::timedOut:
      return "application " + std::to_string(event.pid) + " ran into its timeout: not asked again in this request";
    case Verdict::applicationBudget:
      return "application " + std::to_string(event.pid) + " has waited " + duration(event.microseconds) +
             " in all, its budget: not asked again in this request";
    case Verdict::requestBudget:
      return "the request has waited " + duration(event.microseconds) +
             " in all, its budget: no application is asked again";
    default: return std::string(verdictName(event.verdict));
  }
}

std::string bounds(const trace::Bounds& b) {
  return number(b.x) + "," + number(b.y) + " " + number(b.width) + "x" + number(b.height);
}

// The attribute is left out when empty, for calls that do not concern one; the result code and the
// duration are always given.
std::string callLine(const Event& event) {
  std::string text = "call " + std::string(event.op);
  if (!event.attribute.empty()) text += " " + event.attribute;
  return text + ": " + codeWords(event.code) + ", " + duration(event.microseconds);
}

// Calls come before the decision they led to: each is written under the
// next line, the one that says what came of it. An application found
// unanswering during a call is told under that call.
struct Writer {
  std::string out;
  // Means something only while inWalk is true; its initial value does not stand for an open walk.
  Kind walk{};  // the walk whose steps are being written
  bool inWalk = false;
  std::vector<std::pair<int, std::string>> calls;  // depth below the next line, text
  std::vector<std::string> during;                 // told under the next call

  // Two spaces per level. The indent must not be negative: the cast would turn it into a huge
  // count and the append would throw.
  void raw(int indent, const std::string& text) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += text;
    out += '\n';
  }

  // Queues the call at depth 1 and the notes gathered while it ran at depth 2. If the next line is
  // at indent 2, the call is written at indent 3 and its notes at indent 4.
  void call(const Event& event) {
    calls.emplace_back(1, callLine(event));
    for (std::string& text : during) calls.emplace_back(2, std::move(text));
    during.clear();
  }

  // Notes that no later call has claimed are put after the queued calls, at the calls' own depth,
  // so they are not lost. Both queues end up empty; otherwise the next line would repeat their
  // contents.
  void flushCalls(int indent) {
    for (std::string& text : during) calls.emplace_back(1, std::move(text));
    during.clear();
    for (const auto& [depth, text] : calls) raw(indent + depth, text);
    calls.clear();
  }

  // The decision goes out first and the calls recorded before it follow, one level deeper. Text
  // that should not collect the waiting calls has to go through raw instead.
  void line(int indent, const std::string& text) {
    raw(indent, text);
    flushCalls(indent);
  }

  // Prints the title only when the walk changes or none is open. It uses raw so that waiting calls
  // stay queued for the step line that follows, rather than landing under the title.
  void enterWalk(Kind kind, const char* title) {
    if (inWalk && walk == kind) return;
    inWalk = true;
    walk = kind;
    raw(1, title);
  }

  // Leaves the kind as it is, since clearing the flag is enough: the next step prints its title
  // again, even for a walk of the same kind.
  void leaveWalk() { inWalk = false; }
};

// A line for an event of the hit test: trust, the window list and its
// windows, the position queries.
void hitTestLine(Writer& w, const Event& event, std::string_view untrusted) {
  switch (event.kind) {
    case Kind::trust:
      w.line(1, event.flag ? "trusted" : "untrusted: this process may not use the accessibility service");
      // Comes after any calls waiting for the trust line, because the line above has already
      // flushed them.
      if (!event.flag && !untrusted.empty()) w.line(2, std::string(untrusted));
      break;
    case Kind::call: w.call(event); break;
    case Kind::windowList:
      // A window list begins a new round of the hit test, so a walk that follows must print its
      // title again.
      w.leaveWalk();
      switch (event.verdict) {
        case Verdict::noList: w.line(1, "window list: none came back: the answer is null"); break;
        default:
          w.line(1, "window list: " + std::to_string(event.number) + (event.number == 1 ? " window" : " windows") +
                        ", front to back");
      }
      break;
    case Kind::window: {
      // The flag marks a window of the window server, which is named in words instead of by its
      // pid.
      std::string text = "[" + std::to_string(event.level) + "] window " + std::to_string(event.number) + " of " +
                         (event.flag ? "the window server" : "pid " + std::to_string(event.pid));
      if (!event.text.empty()) text += " " + quoted(event.text);
      if (event.verdict != Verdict::noBounds) text += " at " + bounds(event.bounds);
      text += ": " + windowSentence(event.verdict);
      // Added only where the verdict leaves it open whether the point was inside. The other
      // sentences either settle that themselves or, with no bounds, have nothing to test.
      if ((event.verdict == Verdict::invisible || event.verdict == Verdict::skipped) && event.inside)
        text += " (the point is inside it)";
      w.line(2, text);
      break;
    }
    case Kind::ask:
      w.line(3, event.flag ? "asked the system-wide element for the element at the point"
                           : "asked application " + std::to_string(event.pid) + " for the element at the point");
      break;
    case Kind::pageSwitch:
      w.line(3, "switched web content on (a Chromium-based application): waits for it to appear");
      break;
    case Kind::pageWait:
      // Level 0 is the element from before any wait, and level 2 reads "after wait 2". The JSON
      // report numbers the same events one higher.
      w.line(4, (event.level == 0 ? std::string("the first query's element")
                                  : "after wait " + std::to_string(event.level) + ", the element") +
                    (event.flag ? std::string(" lies in web content")
                                : " is not in web content yet: waits " +
                                      std::to_string(kPageWaitMicroseconds / 1000) + " ms, asks again"));
      break;
    case Kind::lookUp:
      switch (event.verdict) {
        case Verdict::answered: w.line(3, "the position query gave an element"); break;
        case Verdict::notAnswering: w.line(3, "the position query got no answer: on to the next window"); break;
        default:
          // A success code can still come with no element. That case has its own sentence, because
          // giving the code as the reason would read as if the query had worked.
          w.line(3, event.code == kSuccess
                        ? std::string("the position query answered with no element: on to the next window")
                        : "the position query gave no element (" + codeWords(event.code) + "): on to the next window");
      }
      break;
    case Kind::elementPid:
      w.line(3, event.verdict == Verdict::parentsOwnElement
                    ? "the element belongs to pid " + std::to_string(event.pid) +
                          ", the parent's own: the answer is null"
                    : "the element belongs to pid " + std::to_string(event.pid) + ": the hit element");
      break;
    case Kind::relook:
      w.leaveWalk();
      w.line(1, "the window list changed as the request began: looks again on the list read afresh");
      break;
    case Kind::result:
      // Only the two verdicts that found nothing are written. With any other verdict no line
      // appears, and waiting calls stay queued for the next one.
      if (event.verdict == Verdict::noWindowAtPoint) w.line(1, "no window to ask at the point: the answer is null");
      if (event.verdict == Verdict::nothingFound) w.line(1, "no window at the point gave an element: the answer is null");
      break;
    default: break;
  }
}

// A line for an event of the description: the walks, their candidates,
// the app, window and role found.
void descriptionLine(Writer& w, const Event& event) {
  switch (event.kind) {
    // Kept back rather than written, because this event arrives before the event of the call
    // during which it happened.
    case Kind::unanswering: w.during.push_back(unansweringSentence(event)); break;
    case Kind::editableStep:
      w.enterWalk(event.kind, "editable walk (is the element, or one above it, a field?)");
      // With no parent or no levels left there is no element at this level, so the role is
      // omitted. Otherwise the line would say "(no role)", as if an element had been read.
      w.line(2, "level " + std::to_string(event.level) +
                    (event.verdict == Verdict::noParent || event.verdict == Verdict::levelLimit ? ""
                                                                                               : " " + role(event)) +
                    ": " + stepSentence(event));
      break;
    case Kind::nameStep:
      w.enterWalk(event.kind, "name walk");
      // A verdict of none opens a level: its role goes at indent 2, and its candidates and a
      // closing "nothing named it" go beneath at indent 3. The remaining verdicts are written as
      // level lines of their own.
      if (event.verdict == Verdict::none) {
        w.line(2, "level " + std::to_string(event.level) + " " + role(event) +
                      (event.flag ? " (a field: only its label may name it)" : ""));
      } else if (event.verdict == Verdict::unnamed) {
        w.line(3, stepSentence(event));
      } else {
        w.line(2, "level " + std::to_string(event.level) +
                      (event.verdict == Verdict::top ? " " + role(event) : "") + ": " + stepSentence(event));
      }
      break;
    // Inside the name walk a candidate belongs to the level line above it, hence indent 3.
    // Elsewhere it goes to indent 2.
    case Kind::candidate: w.line(w.inWalk && w.walk == Kind::nameStep ? 3 : 2, event.attribute + ": " + candidateSentence(event)); break;
    case Kind::secretNoted:
      w.line(3, "a password field: no name above it nor the context may repeat its value (never shown)");
      break;
    case Kind::app:
      // Closes the open walk, so that a candidate reported after this line is not indented as part
      // of the name walk.
      w.leaveWalk();
      w.line(1, event.flag ? "app: " + quoted(event.text) + " (pid " + std::to_string(event.pid) + ")"
                           : "app: pid " + std::to_string(event.pid) +
                                 " has no name in the application registry: \"App\"");
      break;
    case Kind::windowTitle:
      w.line(1, event.flag ? "window: " + quoted(event.text) : "window: no title (the reply has none)");
      break;
    case Kind::role:
      w.line(1, event.flag ? "role: " + quoted(event.text) : "role: no role word (the reply has none)");
      break;
    case Kind::contextStep:
      w.enterWalk(event.kind, "context walk");
      w.line(2, "level " + std::to_string(event.level) +
                    (event.verdict == Verdict::noParent || event.verdict == Verdict::levelLimit ? ""
                                                                                               : " " + role(event)) +
                    ": " + stepSentence(event));
      break;
    default: break;
  }
}

// The request's own line: the point, the own pid, the skip list.
std::string requestLine(const Report& report) {
  std::string head = "point " + number(report.request.x) + "," + number(report.request.y) + " (own pid " +
                     std::to_string(report.request.ownPid) + ", skip ";
  if (report.request.skip.empty()) head += "none";
  bool first = true;
  // The loop variable hides the number function used above, so that function cannot be called
  // inside this loop. Window numbers 3 and 7 give "skip 3,7".
  for (const std::int64_t number : report.request.skip) {
    head += (first ? "" : ",") + std::to_string(number);
    first = false;
  }
  return head + ")";
}

}  // namespace

std::string textReport(const Report& report, std::string_view untrusted) {
  Writer w;
  w.line(0, requestLine(report));
  if (!report.note.empty()) w.line(1, "note: " + report.note);
  // Every kind is told: the hit test's and the description's apart.
  for (const Event& event : report.events) {
    // Having no default lets a compiler warn when a new kind is not listed. Such a kind also needs
    // a case in the function it is sent to, whose own default writes nothing.
    switch (event.kind) {
      case Kind::trust:
      case Kind::call:
      case Kind::windowList:
      case Kind::window:
      case Kind::ask:
      case Kind::pageSwitch:
      case Kind::pageWait:
      case Kind::lookUp:
      case Kind::elementPid:
      case Kind::relook:
      case Kind::result: hitTestLine(w, event, untrusted); break;
      case Kind::unanswering:
      case Kind::editableStep:
      case Kind::nameStep:
      case Kind::candidate:
      case Kind::secretNoted:
      case Kind::app:
      case Kind::windowTitle:
      case Kind::role:
      case Kind::contextStep: descriptionLine(w, event); break;
    }
  }
  // Writes the calls left after the last line, at indent 2. Without this they would appear under
  // the reply, as if they had led to it.
  w.flushCalls(1);
  w.line(1, "reply: " + report.reply);
  w.line(1, "why: " + why(report));
  return w.out;
}

}  // namespace hitname::explain
