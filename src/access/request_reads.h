// What one request has read. Every attribute read crosses into another
// application, and the walks of a request come back to the same few
// elements many times. While a RequestReads is open, the first read of any
// of an element's small attributes fetches all of them in one batched call,
// and every later read of one of them in the same request is answered from
// what came back. Nothing outlives the request.
//
// Never batched: the value (it can be a whole document, or a password),
// settability and position queries, and set calls; they stay single calls,
// made where the walks make them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "access/element.h"
#include "access/platform.h"

namespace hitname {

// The attributes fetched together, in the order the batched call asks for them.
inline constexpr std::array<std::string_view, 10> kSmallAttributes = {
    "AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXHelp", "AXPlaceholderValue", "AXRoleDescription",
    "AXParent", "AXWindow", "AXTitleUIElement"};

// A request on this thread: opening the outermost scope starts it, closing
// it ends it, and this is the one place the core does either. The start
// clears the record of unanswering applications (clearUnanswering(),
// access/unanswering.h): every application may be asked again; and tells
// the backend (platform::beginRequest()). The end releases every element
// and value the read cache holds and tells the backend
// (platform::endRequest()). Scopes nest: only the outermost one starts and
// ends anything.
class RequestReads {
 public:
  RequestReads();
  ~RequestReads();
  RequestReads(const RequestReads&) = delete;
  RequestReads& operator=(const RequestReads&) = delete;

 private:
  bool outermost_;
};

// Drops what the open scope holds, and what the backend learnt in the
// request (platform::forgetFacts()), so that later reads ask again: after
// the request has waited for an application to change. Which applications
// do not answer is still known.
void forgetReads();

// What the read cache knows about one attribute read, when a scope is open.
enum class Cached {
  pass,    // not cached: make the single read
  answer,  // `code` and `value` hold the answer
};

// Answers a read of `name` on `element` from the request's cache, fetching
// the element's small attributes first when they are not yet known.
Cached cachedRead(const Element& element, std::string_view name, Code& code, Value& value);

// True when the element failed as a whole in this request (it is gone, or
// its application did not answer in time): no further call on it is made.
bool knownUnanswering(const Element& element);

}  // namespace hitname
