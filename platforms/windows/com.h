// Small owners for COM and OLE values: an interface pointer, a VARIANT, a
// SAFEARRAY, and text conversion between UTF-16 and UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <oleauto.h>

namespace hitname::windows_backend {

// Owns one reference on a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  explicit ComPtr(T* adopted) noexcept : p_(adopted) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // For an out parameter: the old reference is given back first.
  T** put() noexcept {
    reset();
    return &p_;
  }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// Owns a VARIANT and clears it.
struct Variant {
  VARIANT v;
  Variant() noexcept { VariantInit(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v); }
};

// UTF-8 of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf8(const wchar_t* text, int length);
inline std::string utf8(BSTR text) { return text ? utf8(text, static_cast<int>(SysStringLen(text))) : std::string(); }
std::wstring utf16(const std::string& text);

// The doubles of a one-dimensional VT_R8 array, or nothing.
std::vector<double> doubles(const VARIANT& value);
// The ints of a one-dimensional VT_I4 array (a runtime id), or nothing.
std::vector<int> ints(SAFEARRAY* array);

}  // namespace hitname::windows_backend
