// The names GTK 4 before 4.10 makes up for its widgets. Its accessible name
// is an accumulation: the widget's own label property, then the names of
// its labelled-by targets, joined by spaces; when that leaves nothing, the
// widget's GType name (G_OBJECT_TYPE_NAME: "GtkImage", "AdwLeaflet",
// "GtkSourceView"). A button whose label has a mnemonic carries the text
// twice, once as its label property and once through the mnemonic label
// that labels it ("7 7"). Neither is what a person calls the widget.
// Internal to the Linux backend; docs/linux.md.
#pragma once

#include <string>
#include <string_view>

namespace hitname::linux_backend {

// Whether a toolkit of this name and version makes up such names: "GTK"
// with a version from 4.0 up to, not including, 4.10.
bool makesUpNames(std::string_view toolkit, std::string_view version);

// Whether a name has the shape of a GType name: one word of ASCII letters,
// digits or '_', starting with a capital, with a lower-case letter
// directly followed by a capital somewhere ("GtkImage", but not "Undo" or
// "OK").
bool isTypeName(std::string_view name);

// A name such a toolkit gave, as a person would say it: empty for a type
// name, one copy of a name made of two equal halves joined by a space.
std::string ownName(std::string name);

}  // namespace hitname::linux_backend
