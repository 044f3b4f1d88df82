// An accessibility element handle that owns one platform reference.
//
// Create and copy operations of the platform hand over a reference; an
// Element takes it over and releases it when it goes out of scope, so the
// ownership rules of the platform become visible in the types: a function
// that returns an Element hands over a reference, a function that takes a
// `const Element&` borrows one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace hitname {

// A platform's own element type, never completed in the core. Each backend
// decides what an OpaqueElement really is.
struct OpaqueElement;
using ElementHandle = OpaqueElement*;

using Pid = std::int32_t;

namespace platform {
// Supplied by the backend: take and give back one reference.
void retain(ElementHandle handle);
void release(ElementHandle handle);
}  // namespace platform

class Element {
 public:
  Element() noexcept = default;

  // Takes over the reference the caller holds on `handle` (null allowed).
  static Element adopt(ElementHandle handle) noexcept { return Element(handle); }
  // Takes a new reference of its own on `handle`.
  static Element share(ElementHandle handle) {
    if (handle) platform::retain(handle);
    return Element(handle);
  }

  Element(Element&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Element& operator=(Element&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element() { reset(); }

  ElementHandle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // A second owner of the same platform element.
  Element copy() const { return share(handle_); }

  // Gives the reference back to the platform now.
  void reset() noexcept {
    if (handle_) platform::release(std::exchange(handle_, nullptr));
  }

 private:
  explicit Element(ElementHandle handle) noexcept : handle_(handle) {}
  ElementHandle handle_ = nullptr;
};

// What an attribute read hands over. Only three kinds mean anything to the
// core: text, a truth value and an element. Everything else (numbers,
// lists, attributed text, ...) is `other` and counts as absent.
struct Value {
  enum class Kind { empty, text, truth, element, other };
  Kind kind = Kind::empty;
  std::string text;  // UTF-8, for Kind::text
  bool truth = false;  // for Kind::truth
  Element element;     // for Kind::element
};

}  // namespace hitname
