// TODO(recorded): stub so the tree links until the backend lands.
#include "recorded.h"

namespace hitname {
struct OpaqueElement {};
namespace platform {
void retain(ElementHandle) {}
void release(ElementHandle) {}
bool isProcessTrusted() { return false; }
Element createSystemWide() { return {}; }
Element createApplication(Pid) { return {}; }
Code setMessagingTimeout(const Element&, float) { return kErrorFailure; }
Code copyElementAtPosition(const Element&, float, float, Element&) { return kErrorFailure; }
Code copyAttributeValue(const Element&, std::string_view, Value&) { return kErrorFailure; }
Code isAttributeSettable(const Element&, std::string_view, bool&) { return kErrorFailure; }
Code setAttributeValue(const Element&, std::string_view, bool) { return kErrorFailure; }
Code getPid(const Element&, Pid&) { return kErrorFailure; }
std::optional<Plist> copyWindowList(std::uint32_t, std::int64_t) { return std::nullopt; }
std::optional<Rect> rectFromDictionary(const Plist&) { return std::nullopt; }
std::optional<RunningApplication> runningApplication(Pid) { return std::nullopt; }
void sleepMicroseconds(std::uint32_t) {}
}  // namespace platform
namespace recorded {
namespace { std::vector<Call> recordedCalls; }
bool loadText(std::string_view, const std::string&, std::string&) { return true; }
bool loadFile(const std::string&, std::string&) { return true; }
const std::vector<Call>& calls() { return recordedCalls; }
void clearCalls() {}
std::size_t countCalls(std::string_view) { return 0; }
std::int64_t liveReferences() { return 0; }
void setRealTime(bool) {}
std::int64_t virtualMicroseconds() { return 0; }
void setTrace(std::FILE*) {}
}  // namespace recorded
}  // namespace hitname
