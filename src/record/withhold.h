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
