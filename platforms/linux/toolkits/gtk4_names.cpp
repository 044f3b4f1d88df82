// The names GTK 4 before 4.10 makes up; gtk4_names.h.
#include "toolkits/gtk4_names.h"

#include <algorithm>
#include <charconv>

namespace hitname::linux_backend {

namespace {
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number of `text` and what follows it, or nothing.
bool leadingNumber(std::string_view& text, int& number) {
  // from_chars skips no leading space and reports overflow as an error. On success the digits are
  // cut off the caller's view: "4.9.1" yields 4 and leaves ".9.1".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}
}  // namespace

bool makesUpNames(std::string_view toolkit, std::string_view version) {
  if (toolkit != "GTK") return false;
  int major = 0, minor = 0;
  // Components compare as numbers, so "4.9.3" passes with minor 9, while "4.10.0" gives minor 10
  // and fails. A bare "4" has no dot to continue from and fails too.
  if (!leadingNumber(version, major) || major != 4) return false;
  if (version.empty() || version.front() != '.') return false;
  version.remove_prefix(1);
  return leadingNumber(version, minor) && minor < 10;
}

bool isTypeName(std::string_view name) {
  constexpr std::size_t kLongest = 128;
  if (name.size() < 3 || name.size() > kLongest || !isUpper(name.front())) return false;
  const bool identifier = std::all_of(name.begin(), name.end(), [](char c) {
    return isUpper(c) || isLower(c) || isDigit(c) || c == '_';
  });
  if (!identifier) return false;
  // Starts at 1 because each step looks back one character; "GtkImage" matches at "kI".
  for (std::size_t i = 1; i < name.size(); ++i)
    if (isLower(name[i - 1]) && isUpper(name[i])) return true;
  return false;
}

std::string ownName(std::string name) {
  // "7 7": an odd length, a space in the middle, the same text either side.
  if (name.size() >= 3 && name.size() % 2 == 1) {
    const std::size_t half = name.size() / 2;
    if (name[half] == ' ' && name.compare(0, half, name, half + 1, half) == 0) name.resize(half);
  }
  // Must follow the halving: "GtkImage GtkImage" has a space and would fail the identifier test,
  // but once cut to "GtkImage" it is recognised and emptied.
  if (isTypeName(name)) return {};
  return name;
}

}  // namespace hitname::linux_backend
