// Standard input as the helper reads it: the bytes are cut into lines by
// the real line reader, each line is decoded and parsed, and every accepted
// line is answered with a reply whose texts come from the line itself.
//
// Properties:
// - the reader hands out exactly the LF-separated lines of the input (the
//   last one without LF when the input does not end in one), a line longer
//   than it keeps as its first bytes marked cut (read a second time with a
//   small bound, so that cut lines are common);
// - a cut line's text is a start of the whole line's text, and its request,
//   if any, is the whole line's with a subset of its skip set;
// - a line's text is the decoded line, one final CR removed, valid UTF-8;
// - splitting at spaces loses nothing, and in ASCII text equals a byte split;
// - x and y are read exactly as strtod reads them in the C locale;
// - a line is accepted exactly when its first four fields parse, and the
//   request holds what the fields say;
// - the reply of an accepted line is one line of JSON that parses, echoes
//   the id and carries every text (as valid UTF-8), with every solidus
//   escaped.
#include <unistd.h>
#if defined(__APPLE__)
#include <xlocale.h>  // strtod_l
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "access/unicode.h"
#include "service/lines.h"
#include "service/protocol.h"
#include "support/checks.h"

using namespace hitname;
using fuzz::check;

namespace {

// An anonymous temporary file (memfd_create is Linux's only; tmpfile is
// everywhere), rewritten for every input.
int inputFile() {
  static std::FILE* const file = std::tmpfile();
  return file == nullptr ? -1 : fileno(file);
}

bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The floating-point grammar as plain strtod reads it in the C locale.
std::optional<double> referenceDouble(std::string_view field) {
  if (field.empty() || field.find('\0') != std::string_view::npos) return std::nullopt;
  if (std::string_view("\t\n\v\f\r ").find(field.front()) != std::string_view::npos) return std::nullopt;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string text(field);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, c);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

void checkDouble(std::string_view field) {
  const auto parsed = parseDouble(field);
  const auto expected = referenceDouble(field);
  check(parsed.has_value() == expected.has_value(), "a number is accepted exactly when strtod takes it whole");
  if (parsed) check(sameDouble(*parsed, *expected), "a number has strtod's value");
}

std::vector<std::string_view> expectedLines(std::string_view input) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = input.find('\n', start)) != std::string_view::npos; start = lf + 1)
    lines.push_back(input.substr(start, lf - start));
  if (start < input.size()) lines.push_back(input.substr(start));
  return lines;
}

bool isAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void checkReply(const Request& request, std::string_view rawLine, const std::vector<std::string_view>& fields) {
  // Texts: the raw bytes of the line (any bytes at all) and a few fields.
  static constexpr const char* kKeys[] = {"app", "window", "name", "role", "context"};
  Description target;
  target.emplace_back(kKeys[0], std::string(rawLine));
  for (std::size_t i = 4; i < fields.size() && target.size() < 5; ++i)
    target.emplace_back(kKeys[target.size()], std::string(fields[i]));

  for (const bool withTarget : {false, true}) {
    std::string reply;
    appendReply(reply, request.id, withTarget ? std::optional<Description>(target) : std::nullopt);
    check(reply.find('\n') == std::string::npos, "reply spans one line");
    for (const char c : reply) check(static_cast<unsigned char>(c) >= 0x20, "no raw control character in a reply");
    for (std::size_t at = reply.find('/'); at != std::string::npos; at = reply.find('/', at + 1))
      check(at > 0 && reply[at - 1] == '\\', "every solidus is escaped");
    check(reply.find(' ') == std::string::npos || withTarget, "no space between tokens");
    nlohmann::json parsed;
    try {
      parsed = nlohmann::json::parse(reply);
    } catch (const std::exception&) {
      check(false, "reply is JSON");
    }
    check(parsed.is_object() && parsed.size() == 2, "reply has two members");
    check(parsed["id"].is_number_integer() && parsed["id"].get<std::int64_t>() == request.id, "reply echoes the id");
    if (!withTarget) {
      check(parsed["target"].is_null(), "null target");
      continue;
    }
    check(parsed["target"].is_object() && parsed["target"].size() == target.size(), "target has every key");
    for (const auto& [key, value] : target)
      check(parsed["target"][key] == unicode::decodeUtf8(value), "target text survives as UTF-8");
  }
}

// `line` is `whole` when that fits in `kept` bytes, else its first bytes, cut.
bool isFirstBytes(const Line& line, std::string_view whole, std::size_t kept) {
  return line.bytes == whole.substr(0, kept) && line.cut == (whole.size() > kept);
}

// A cut line says nothing the whole line does not: its text starts the
// whole line's text, and a request read from it is the whole line's
// request with some of its skip pieces.
void checkCut(const Line& line, std::string_view whole) {
  std::string scratch;
  const std::string_view text = lineText(line.bytes, scratch, true);
  check(fuzz::isValidUtf8(text), "cut line text is UTF-8");
  std::string wholeScratch;
  const std::string_view wholeText = lineText(whole, wholeScratch);
  check(wholeText.substr(0, text.size()) == text, "cut line text starts the whole line's text");

  const std::optional<Request> request = parseRequest(text, true);
  if (!request) return;
  const std::optional<Request> wholeRequest = parseRequest(wholeText);
  check(wholeRequest.has_value(), "a cut line is answered only when the whole line is");
  check(request->id == wholeRequest->id && request->ownPid == wholeRequest->ownPid, "cut line: id and pid");
  check(sameDouble(request->x, wholeRequest->x) && sameDouble(request->y, wholeRequest->y), "cut line: x y");
  check(std::includes(wholeRequest->skip.begin(), wholeRequest->skip.end(), request->skip.begin(), request->skip.end()),
        "cut line: only window numbers the whole line skips");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const int fd = inputFile();
  check(fd >= 0, "a temporary file for the input");
  if (ftruncate(fd, 0) != 0 || pwrite(fd, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    return 0;

  const std::vector<std::string_view> expected = expectedLines(input);
  LineReader reader;
  reader.fd = fd;
  std::size_t index = 0;
  std::string scratch;
  while (const auto line = nextLine(reader)) {
    check(index < expected.size() && isFirstBytes(*line, expected[index], reader.kept), "reader gives the input's lines");
    const std::string_view whole = expected[index];
    ++index;
    if (line->cut) {
      checkCut(*line, whole);
      continue;
    }
    const std::string_view bytes = line->bytes;

    const std::string_view text = lineText(bytes, scratch);
    check(fuzz::isValidUtf8(text), "line text is UTF-8");
    check(text.find('\n') == std::string_view::npos, "line text holds no LF");
    std::string decoded = unicode::decodeUtf8(bytes);
    if (!decoded.empty() && decoded.back() == '\r') decoded.pop_back();
    check(text == decoded, "line text is the decoded line without one final CR");

    const std::vector<std::string_view> fields = splitAt(text, ' ');
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined.append(fields[i]);
    }
    check(joined == text, "splitting loses nothing");
    if (isAscii(text)) check(fields.size() == static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1,
                             "ASCII splits at every space");

    for (std::size_t i = 1; i < 3 && i < fields.size(); ++i) checkDouble(fields[i]);
    const std::optional<Request> request = parseRequest(text);
    bool fieldsParse = fields.size() >= 4 && parseInt64(fields[0]) && parseDouble(fields[1]) &&
                       parseDouble(fields[2]) && parseInt32(fields[3]);
    check(request.has_value() == fieldsParse, "accepted exactly when the four fields parse");
    if (!request) continue;
    check(request->id == *parseInt64(fields[0]), "id");
    check(sameDouble(request->x, *parseDouble(fields[1])) && sameDouble(request->y, *parseDouble(fields[2])), "x y");
    check(request->ownPid == *parseInt32(fields[3]), "ownPid");
    check(request->skip == (fields.size() >= 5 ? parseSkip(fields[4]) : std::set<std::int64_t>{}), "skip");
    checkReply(*request, bytes, fields);
  }
  check(index == expected.size(), "reader gives every line");

  LineReader small;
  small.fd = fd;
  small.kept = 1 + input.size() % 31;
  if (lseek(fd, 0, SEEK_SET) != 0) return 0;
  index = 0;
  while (const auto line = nextLine(small)) {
    check(index < expected.size() && isFirstBytes(*line, expected[index], small.kept), "a small bound cuts the lines");
    if (line->cut) checkCut(*line, expected[index]);
    ++index;
  }
  check(index == expected.size(), "a small bound still gives every line");
  return 0;
}
