// What a recording keeps out: the texts that are, or repeat, a password.
// Shared by the recorder over the boundary (record.cpp) and the macOS
// recorder (platforms/macos/record.cpp), which write the same elements.
#pragma once

#include <nlohmann/json.hpp>

#include "access/element.h"

#include <map>
#include <optional>
#include <string>

namespace hitname::record {

// How a kept-out text is written; a replay reads every one of them as the
// same stand-in text (docs/recorded-desktop.md).
const nlohmann::ordered_json& withheld();

// Writes as withheld every text the helper compares with a secure field's
// value that repeats it, by the helper's own test (repeatsValue): the
// field's own texts, its title element's, and those of its ancestors and
// their title elements up to the window. `elements` is a recording's
// "elements" object; `secureValues` the cleaned value of each secure
// field, by element id, read only for this and never written.
void withholdSecrets(nlohmann::ordered_json& elements, const std::map<std::string, std::string>& secureValues);

// What the helper compares of an editable field's content, read only to
// keep the content out of a recording: the helper reads it to pass over
// the field's labels that repeat it, and never shows it.
struct FieldContent {
  std::string value;          // cleaned, uncut
  bool labelRepeats = false;  // its title element's text repeats it (titleElementText)
};

// An editable field's content as the helper reads it (isEditable: a text
// field, text area or combo box whose value is settable, not secure, and
// not inside a secure field), or nothing when it has none.
std::optional<FieldContent> fieldContent(const Element& field);

// Writes what the helper compares of each editable field's content in
// place of the content: the field's own label texts (title, description,
// placeholder, help) that repeat it as withheld, and, where its title
// element's text repeats it, no link to the title element, which a replay
// passes over alike while the title element keeps its own texts. `contents`
// are by element id; the field's AXValue is written as withheld by the
// caller. Runs after withholdSecrets, which follows those links.
void withholdFieldContents(nlohmann::ordered_json& elements, const std::map<std::string, FieldContent>& contents);

// A secure field that is not a text field holds the password in an editor
// inside it (Qt's editable combo box in password mode), and its own title
// may be that password with nothing to compare it with: the helper never
// names it by its title, and its title is written as withheld. `attributes`
// are the element's recorded attributes.
void withholdEditorTitle(nlohmann::ordered_json& attributes);

// Whether an element's texts may be a password and stay out of a
// recording: it lies inside a secure field (the helper's own test,
// insideSecureField), or the walk up to its window was cut short because
// its application stopped answering on the way, so that a secure field
// above it may have gone unseen.
bool mayLieInSecureField(const Element& element);

}  // namespace hitname::record
