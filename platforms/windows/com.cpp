/*
 * Converts text in two passes, one to measure and one to fill, and copies SAFEARRAY elements into
 * vectors; a failed check gives an empty result.
 */
#include "com.h"

namespace hitname::windows_backend {

std::string utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  // With an explicit length no terminating null is counted: the single unit U+00E9 gives size 2.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring utf16(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

namespace {

template <class T>
std::vector<T> elementsOf(SAFEARRAY* array, VARTYPE type) {
  VARTYPE actual = VT_EMPTY;
  // SafeArrayGetElement writes the array's own element type into item, so a mismatch with T must
  // stop here.
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &actual)) || actual != type)
    return {};
  // Bounds are inclusive: 0 and 2 mean three elements, 0 and -1 none.
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return {};
  std::vector<T> out;
  for (LONG i = lower; i <= upper; ++i) {
    T item{};
    // One unreadable element discards those already copied, so callers never get a partial list.
    if (FAILED(SafeArrayGetElement(array, &i, &item))) return {};
    out.push_back(item);
  }
  return out;
}

}  // namespace

std::vector<double> doubles(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_R8)) return {};
  return elementsOf<double>(value.parray, VT_R8);
}

std::vector<int> ints(SAFEARRAY* array) { return elementsOf<int>(array, VT_I4); }

}  // namespace hitname::windows_backend
