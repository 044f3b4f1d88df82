// From an element to the description a person would give of it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/element.h"

namespace hitname {

// Keys in the order they are set: app, window, name, role, context.
using Description = std::vector<std::pair<std::string, std::string>>;

// True when the element's AXValue may be read for a name, label or title
// element: neither the element nor any ancestor up to its window is or may
// be a secure text field. Text shown inside a password field (at any depth)
// is the password, and a secure field's own value is read only by
// fieldName, to be compared, never shown. A title element inside a secure
// field gives no text at all, its title included. `role` is the element's role as
// read. hitname-record keeps every value this refuses out of a recording.
bool valueMayShow(const Element& element, const std::optional<std::string>& role);
// True when an ancestor of the element, up to its window, is or may be a
// secure text field: nothing the element holds is shown, nor recorded.
bool insideSecureField(const Element& element);
// The test that passes over a label: the candidate (cleaned, maybe cut)
// and a field's value (cleaned, uncut) contain one another, compared
// canonically.
bool repeatsValue(std::string_view candidate, const std::string& value);
// The attributes fieldLabel tries as a field's label, in order. A recorder
// withholds those that repeat a field's content.
inline constexpr std::array<std::string_view, 5> kFieldLabelAttributes = {
    "AXTitle", "AXDescription", "AXTitleUIElement", "AXPlaceholderValue", "AXHelp"};
// The text of the element's title element (AXTitleUIElement) as a label:
// its value, else its title. A secure field gives its title only; text
// inside a secure field gives nothing at all, its title included (on Linux
// a label's title is its text).
std::optional<std::string> titleElementText(const Element& element);

// A secure field that is not a text field itself holds the password in an
// editable child (an editable combo box whose editor is a password field):
// its own title can be that text, and it has no value to compare it with.
bool holdsSecureEditor(const std::optional<std::string>& role, const std::optional<std::string>& subrole);

// The values of secure fields a walk up from the hit element has passed.
// A name or context label met above them that repeats one (by the test a
// field's labels meet, fieldName) is passed over: an application may name
// a container by the password typed inside it.
using Secrets = std::vector<std::string>;

bool isEditable(const Element& element);
// A secure field that is not a text field itself (an editable combo box
// whose editor is a password field) is never named by its own title.
std::optional<std::string> fieldName(const Element& element);
std::optional<std::string> nameOf(const Element& element, bool editable);
std::optional<std::string> contextOf(const Element& element);
std::optional<std::string> contextOf(const Element& element, const Secrets& secrets);

// The hit element is borrowed. Always holds "app".
std::optional<Description> describe(const Element& element, Pid pid);

}  // namespace hitname
