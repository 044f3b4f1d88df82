// The line protocol between the helper and its parent: request lines in,
// reply lines out. Pure functions over text, so that every rule of the
// grammar can be checked without a process around it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/element.h"
#include "describe/describe.h"

namespace hitname {

struct Request {
  std::int64_t id = 0;
  double x = 0;
  double y = 0;
  Pid ownPid = 0;
  std::set<std::int64_t> skip;
};

// The text of one line from its bytes, read up to but without its LF (the
// last line may have none). Bad UTF-8 becomes U+FFFD, and one final CR goes:
// with the LF already gone that removes a CR LF pair, or a final CR of a
// last line. `scratch` holds the decoded text when the bytes are not plain
// ASCII; the result points into it or into `bytes`. Of a line that was
// `cut` (the first bytes of a longer one, lines.h), a character the cut
// split goes whole and a final CR stays.
std::string_view lineText(std::string_view bytes, std::string& scratch, bool cut = false);

// Splits valid UTF-8 at every character (extended grapheme cluster) that
// is exactly `separator`. An empty text is one empty piece.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// A decimal integer of the given width: optional single sign, one or more
// ASCII digits, nothing else.
std::optional<std::int64_t> parseInt64(std::string_view field);
std::optional<std::int32_t> parseInt32(std::string_view field);
// A floating-point number as strtod reads it in the C locale, consumed
// whole; no leading white space, no embedded NUL.
std::optional<double> parseDouble(std::string_view field);

// The skip set of a 5th field: comma-separated integers, bad or empty
// pieces dropped. When the line was `cut` within this field, its last
// piece is dropped too: it may be the start of a longer number.
std::set<std::int64_t> parseSkip(std::string_view field, bool cut = false);

// A request from a line's text (terminator already removed), or nothing
// when the line is malformed and gets no reply. The text of a `cut` line
// is read as far as it is certain: a final space or comma goes (a mark in
// the dropped bytes could have joined it), then the piece reaching the
// cut; a cut within the first four fields gets no reply.
std::optional<Request> parseRequest(std::string_view text, bool cut = false);

// Appends the compact JSON reply, without the line feed.
void appendReply(std::string& out, std::int64_t id, const std::optional<Description>& target);

}  // namespace hitname
