// What a recording keeps out; withhold.h.
#include "record/withhold.h"

#include <set>

#include "access/limits.h"
#include "access/platform.h"
#include "access/unanswering.h"
#include "access/readers.h"
#include "describe/describe.h"
#include "describe/vocabulary.h"

namespace hitname::record {

namespace {

using Json = nlohmann::ordered_json;

void withholdIn(Json& elements, const std::string& id, const std::string& secret) {
  if (!elements.contains(id) || !elements[id].contains("attributes")) return;
  for (auto& [name, value] : elements[id]["attributes"].items()) {
    if (!value.is_string() || name == "AXRole" || name == "AXSubrole") continue;
    const auto text = clean(value.get<std::string>(), nameLimit);
    if (text && repeatsValue(*text, secret)) value = withheld();
  }
}

std::string linked(const Json& elements, const std::string& id, const char* attribute) {
  if (!elements.contains(id)) return {};
  const Json& entry = elements[id];
  if (!entry.contains("attributes") || !entry["attributes"].contains(attribute)) return {};
  const Json& link = entry["attributes"][attribute];
  if (!link.is_object() || !link.contains("element") || !link["element"].is_string()) return {};
  return link["element"].get<std::string>();
}

std::optional<std::string> textOf(const Json& attributes, const char* name) {
  if (!attributes.is_object() || !attributes.contains(name) || !attributes[name].is_string()) return std::nullopt;
  return attributes[name].get<std::string>();
}

}  // namespace

const Json& withheld() {
  static const Json json = Json{{"withheld", true}};
  return json;
}

void withholdSecrets(Json& elements, const std::map<std::string, std::string>& secureValues) {
  for (const auto& [field, secret] : secureValues) {
    std::string id = field;
    std::set<std::string> seen;
    while (!id.empty() && seen.insert(id).second) {
      withholdIn(elements, id, secret);
      if (const std::string title = linked(elements, id, "AXTitleUIElement"); !title.empty())
        withholdIn(elements, title, secret);
      const Json& attributes = elements.contains(id) ? elements[id].value("attributes", Json::object()) : Json();
      if (isTop(textOf(attributes, "AXRole"))) break;
      id = linked(elements, id, "AXParent");
    }
  }
}

std::optional<FieldContent> fieldContent(const Element& field) {
  if (!isEditable(field) || string(field, "AXSubrole", nameLimit) == "AXSecureTextField") return std::nullopt;
  if (!valueMayShow(field, string(field, "AXRole", nameLimit))) return std::nullopt;
  auto value = string(field, "AXValue", kNoLimit);
  if (!value) return std::nullopt;
  const auto label = titleElementText(field);
  const bool labelRepeats = label && repeatsValue(*label, *value);
  return FieldContent{std::move(*value), labelRepeats};
}

void withholdFieldContents(Json& elements, const std::map<std::string, FieldContent>& contents) {
  // The texts fieldLabel compares with the content (the title element is
  // unlinked instead, below); a field has a role word of its own, so its
  // role description is never shown.
  for (const auto& [id, content] : contents) {
    if (!elements.contains(id) || !elements[id].contains("attributes")) continue;
    Json& attributes = elements[id]["attributes"];
    for (const std::string_view label : kFieldLabelAttributes) {
      if (label == "AXTitleUIElement") continue;
      const std::string name(label);
      if (!attributes.contains(name) || !attributes[name].is_string()) continue;
      const auto text = clean(attributes[name].get<std::string>(), nameLimit);
      if (text && repeatsValue(*text, content.value)) attributes[name] = withheld();
    }
    if (content.labelRepeats) attributes.erase("AXTitleUIElement");
  }
}

void withholdEditorTitle(Json& attributes) {
  if (!holdsSecureEditor(textOf(attributes, "AXRole"), textOf(attributes, "AXSubrole"))) return;
  if (attributes.contains("AXTitle") && attributes["AXTitle"].is_string()) attributes["AXTitle"] = withheld();
}

bool mayLieInSecureField(const Element& element) {
  if (insideSecureField(element)) return true;
  Pid pid = 0;
  return platform::getPid(element, pid) == kSuccess ? isUnanswering(pid) : isRequestOutOfTime();
}

}  // namespace hitname::record
