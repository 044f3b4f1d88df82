// How a recorded desktop answers, for every program that answers from one.
#include <algorithm>
#include <limits>

#include "access/rect.h"
#include "desktop.h"

namespace hitname::recorded {
namespace {

bool isPageAttribute(std::string_view name) {
  return name == "AXManualAccessibility" || name == "AXEnhancedUserInterface";
}

}  // namespace

bool isApplicationId(std::string_view id) { return id.rfind("app:", 0) == 0 || id == "systemwide"; }

Code unlistedElementCode(std::string_view id) {
  return isApplicationId(id) ? kErrorCannotComplete : kErrorInvalidElement;
}

std::optional<Pid> applicationOf(std::string_view id, const ElementRecord* record) {
  if (record && record->pid) return record->pid;
  if (id.rfind("app:", 0) != 0) return std::nullopt;
  try {
    std::size_t used = 0;
    const std::string digits(id.substr(4));
    const long long pid = std::stoll(digits, &used);
    if (used != digits.size() || pid < std::numeric_limits<Pid>::min() || pid > std::numeric_limits<Pid>::max())
      return std::nullopt;
    return Pid(pid);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool refusesBatchedReads(const Desktop& desktop, const ElementRecord& element) {
  return element.pid && desktop.refusingBatchedReads.contains(*element.pid);
}

const HitRule* hitAt(ElementRecord& element, double x, double y) {
  const std::vector<HitRule>* rules = &element.hits;
  if (element.pagesOn) {
    ++element.queriesSincePagesOn;
    if (element.pageHits && element.queriesSincePagesOn > element.pageDelay) rules = &*element.pageHits;
  }
  for (const auto& rule : *rules)
    if (holdsPoint(rule.rect, x, y)) return &rule;
  return nullptr;
}

Code setAttribute(ElementRecord& element, std::string_view attribute, bool value) {
  Code code = kErrorAttributeUnsupported;
  if (auto found = element.set.find(attribute); found != element.set.end()) code = found->second;
  if (code != kSuccess) return code;
  StoredValue stored;
  stored.kind = StoredValue::Kind::truth;
  stored.truth = value;
  element.attributes.insert_or_assign(std::string(attribute), stored);
  if (isPageAttribute(attribute)) {
    element.pagesOn = value;
    element.queriesSincePagesOn = 0;
  }
  return kSuccess;
}

float messagingTimeoutSeconds(float own, float process) {
  if (own > 0) return own;
  if (process > 0) return process;
  return kDefaultMessagingTimeoutSeconds;
}

std::int64_t messagingTimeoutMicroseconds(float own, float process) {
  return std::int64_t(std::min(double(messagingTimeoutSeconds(own, process)), 86400.0) * 1e6);
}

Code takeMessagingTimeout(std::string_view id, float seconds, float& own, float& process) {
  if (!(seconds >= 0)) return kErrorIllegalArgument;
  if (id == "systemwide")
    process = seconds;
  else
    own = seconds;
  return kSuccess;
}

}  // namespace hitname::recorded
