// The accessibility boundary: every call the system makes into the
// platform. The core is written against these declarations only; exactly
// one backend (recorded desktop, macOS, Linux, Windows) defines them,
// chosen when a program is linked.
//
// Conventions follow the platform's own C API: a result code of 0 is
// success, any other code means the value or element is absent. Out
// parameters are written only on success, except where a comment says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/element.h"

namespace hitname {

using Code = std::int32_t;
inline constexpr Code kSuccess = 0;
// Codes a backend uses for its failures (the macOS backend passes Apple's
// AXError values through; the others choose among these). The hit test and
// the description only test for 0. Four codes are told apart elsewhere, so
// a backend uses each of them only for its case (where it cannot tell the
// case apart, it answers kErrorFailure):
// - kErrorCannotComplete: the application did not answer, or cannot be
//   asked. With the wait it took, access/unanswering.h decides whether the
//   application ran into its messaging timeout (the recorder then writes
//   the element as unanswering, the format's "hang"); the read cache
//   (access/request_reads.h) takes it as the answer of every later call on
//   the element in the request.
// - kErrorInvalidElement: the element is gone; the read cache takes it as
//   the answer of every later call on the element, the recorder writes the
//   element without attributes.
// - kErrorNotImplemented: a batched read is refused; the recorder notes the
//   application as one that refuses them. (The read cache reads one
//   attribute at a time after any failure of a batched read but the two
//   above.)
// - kErrorAttributeUnsupported: the element has no such attribute; the
//   recorder leaves the attribute out of the desktop it writes.
// The rest mean only "no value": kErrorNoValue (also what the recorder
// writes for position queries once its recording is full), kErrorFailure
// and kErrorIllegalArgument.
inline constexpr Code kErrorFailure = -25200;
inline constexpr Code kErrorIllegalArgument = -25201;
inline constexpr Code kErrorInvalidElement = -25202;
inline constexpr Code kErrorCannotComplete = -25204;
inline constexpr Code kErrorAttributeUnsupported = -25205;
inline constexpr Code kErrorNotImplemented = -25208;
inline constexpr Code kErrorNoValue = -25212;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// One window of the window list as the platform describes it. The Linux
// and Windows backends fill it in from their own window systems; macOS and
// the recorded desktop read it from Core Graphics' dictionaries
// (access/window_plist.h). Which entries the hit test asks is decided in
// the core (hittest/window_list.h), from these fields only.
struct WindowEntry {
  std::int64_t number = 0;               // 0 when the platform gives none
  std::optional<Rect> bounds;            // nothing when no rectangle is known
  std::optional<double> alpha;           // nothing when the platform gives none
  Pid owner = 0;                         // 0 when unknown
  std::optional<std::string> ownerName;  // the owning process as the platform names it
};

// The window a position query is made for: the entry the hit test chose,
// and whether it is the front one at the point, that is no entry before it
// in the list (skipped, invisible or not answering) holds the point. A
// backend answers from this window, never from another of the same
// application in front of it.
struct AskedWindow {
  WindowEntry entry;
  bool frontmost = true;
};

// An entry of the running-application registry.
struct RunningApplication {
  std::optional<std::string> localizedName;  // UTF-8
  std::optional<std::string> bundlePath;     // a plain file-system path
};

// Given to every application element and the system-wide element right
// after creation, so that an application that does not answer costs a
// request a bounded wait.
inline constexpr float kMessagingTimeout = 0.5f;

// Options of a batched read: stop at the first attribute that fails.
inline constexpr std::uint32_t kCopyMultipleStopOnError = 1;

// One attribute of a batched read: its own result code, and on success the
// value (Kind::empty when the attribute has none).
struct AttributeResult {
  Code code = kSuccess;
  Value value;
};

// Window-list options: on-screen only (1) and desktop elements excluded (16).
inline constexpr std::uint32_t kWindowListOptions = 17;

namespace platform {

// Trust: may this process use the accessibility service? Only that: it
// starts nothing.
bool isProcessTrusted();

// The life of one request, told to the backend by the core's request scope
// (RequestReads, access/request_reads.h) and by nothing else, on the
// thread that runs the request. What a backend keeps for a request (facts
// it has read, texts read ahead) lives from beginRequest to endRequest;
// what it keeps across requests (the Linux backend's records per bus
// connection, and facts its applications' events keep true) it uses only
// once it has made sure nothing changed unheard. Which applications do not
// answer is the core's record (access/unanswering.h), not the backend's.
// - beginRequest: a request starts; nothing learnt before it is trusted
//   unconfirmed.
// - forgetFacts: within the request, after it waited for an application to
//   change (a page being built): what was read before the wait is read
//   afresh. What the request noted about unanswering applications stays.
// - endRequest: the request is over; what was kept for it may be released.
void beginRequest();
void forgetFacts();
void endRequest();

// Element creation. Neither fails; the caller gives the new element its
// messaging timeout before any other call on it.
Element createSystemWide();
Element createApplication(Pid pid);
Code setMessagingTimeout(const Element& element, float seconds);

// Element queries.
// The position query of the hit test: `element` is the lookup element made
// for `window` (the system-wide element for the window server's windows,
// else the owner's application element), or any element to look below.
Code copyElementAtPosition(const Element& element, float x, float y, const AskedWindow& window, Element& found);
// On success `value` holds the value, or Kind::empty when the slot stayed empty.
Code copyAttributeValue(const Element& element, std::string_view attribute, Value& value);
// Several attributes of one element in one round trip. On success `values`
// holds one result per name, in order, each with the code and value a single
// read of that attribute would give. With kCopyMultipleStopOnError the call
// fails as a whole with the code of the first attribute that fails. Any
// other failure of the call as a whole (the application refuses batched
// reads, the element is gone, the messaging timeout ran out) is its code,
// and `values` is left as it is.
Code copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                 std::uint32_t options, std::vector<AttributeResult>& values);
// `settable` is the platform's flag; it may be written even on failure.
Code isAttributeSettable(const Element& element, std::string_view attribute, bool& settable);
Code setAttributeValue(const Element& element, std::string_view attribute, bool value);
// `pid` is left as it is when the call fails.
Code getPid(const Element& element, Pid& pid);

// Element identity as the platform defines it: two handles name the same
// element exactly when sameElement is true, and then their hashes are
// equal. Local: neither crosses into another process. A null handle equals
// only a null handle.
bool sameElement(const Element& a, const Element& b);
std::size_t elementHash(const Element& element);

// The window list, frontmost first, or nothing.
std::optional<std::vector<WindowEntry>> copyWindowList(std::uint32_t options, std::int64_t relativeToWindow);
// Whether the window list the request read was the one on screen as it
// began. A platform may hand out a list it kept before making sure nothing
// changed (the X11 backend: one round trip, whose answer comes in while
// the request asks the application); false means the request is to be
// made again on a list read afresh. True where lists are always read afresh.
bool windowListConfirmed();

// The running application with this pid, or nothing.
std::optional<RunningApplication> runningApplication(Pid pid);

// Blocks the calling thread.
void sleepMicroseconds(std::uint32_t microseconds);

}  // namespace platform
}  // namespace hitname
