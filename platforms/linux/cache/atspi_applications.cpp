// The applications on the accessibility bus; atspi_applications.h.
#include "cache/atspi_applications.h"
#include "cache/atspi_connections.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "access/limits.h"
#include "access/readers.h"
#include "bus/atspi_answers.h"
#include "bus/atspi_peer.h"
#include "toolkits/gtk4_names.h"
#include "pages/engine_files.h"

namespace hitname::linux_backend {
namespace {

// Children of the desktop listed (one message, whatever their number).
constexpr int kMaxApplications = 65536;
// Connections whose process is asked of the bus daemon in one lookup, the
// newest first (an application not met before most likely joined last);
// the processes of the others are asked in later lookups.
constexpr std::size_t kMaxPidQuestions = 1024;
// A pid without an accessible application is looked for again only after
// this long, so that pointing at a window of a program without
// accessibility costs one desktop listing per second, not one per request.
constexpr auto kMissingApplicationRetry = std::chrono::milliseconds(1000);

// Where the limits were never set (a test of the backend alone): the
// longest application name a reply holds.
constexpr std::int64_t kDefaultNameCut = 120;
// Connections remembered as asked before while the bus's word on who left
// may have been missed.
constexpr std::size_t kMaxRemembered = 4096;

std::map<Pid, ObjectRef> applicationOfPid;
std::map<Pid, std::chrono::steady_clock::time_point> missingSince;
// What is learnt once per connection is in its record
// (atspi_connections.h). Which connections have had a point query is kept
// apart, within a bound, even when everything else is forgotten: the first
// request into an application may wait for its tree, which must not happen
// again for one that stayed.
std::set<std::string> queriedBefore;

}  // namespace

std::vector<ObjectRef> allChildren(const ObjectRef& object, int limit, int timeout) {
  Batch batch;
  batch.call(object, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))", timeout);
  batch.wait();
  if (batch[0].unknownMethod()) return childrenOf(object, limit, timeout);
  std::vector<ObjectRef> children;
  return objectsOf(batch[0], static_cast<std::size_t>(std::max(limit, 0)));
}

ObjectRef findApplication(Pid pid, int timeout) {
  if (auto found = applicationOfPid.find(pid); found != applicationOfPid.end()) return found->second;
  if (auto missing = missingSince.find(pid); missing != missingSince.end()) {
    if (std::chrono::steady_clock::now() - missing->second < kMissingApplicationRetry) return {};
    missingSince.erase(missing);
  }
  const std::vector<ObjectRef> applications = allChildren(desktopObject(), kMaxApplications, timeout);
  std::vector<std::string> connections;
  for (auto it = applications.rbegin(); it != applications.rend() && connections.size() < kMaxPidQuestions; ++it)
    if (!knownPidOf(it->bus)) connections.push_back(it->bus);
  learnPids(connections, timeout);
  for (const ObjectRef& application : applications) {
    const std::optional<Pid> owner = knownPidOf(application.bus);
    if (owner && !applicationOfPid.count(*owner)) applicationOfPid[*owner] = application;
  }
  if (auto found = applicationOfPid.find(pid); found != applicationOfPid.end()) return found->second;
  if (missingSince.size() >= kMaxRemembered) missingSince.clear();
  missingSince[pid] = std::chrono::steady_clock::now();
  return {};
}

void forgetApplication(Pid pid) {
  applicationOfPid.erase(pid);
  missingSince.erase(pid);
}

bool measuresFromWindow(const ObjectRef& application, int timeout) {
  if (const std::optional<bool> known = knownConnection(application.bus).windowRelative) return *known;
  // Asked once per connection: the toolkit tells how positions are
  // measured, and whether GetAll may be asked.
  Batch batch;
  batch.property(application, "org.a11y.atspi.Application", "ToolkitName", timeout);
  batch.property(application, "org.a11y.atspi.Application", "Version", timeout);
  // And where the application listens for calls of its own, so that the
  // bus daemon need not relay the rest.
  const std::optional<std::size_t> address = queuePeerAddress(batch, application, timeout);
  batch.wait();
  if (address) takePeerAddress(batch, *address, application, pidOf(application, timeout), timeout);
  if (!batch[0].ok()) return false;  // not remembered: asked again next time
  const std::string toolkit = stringProperty(batch[0]);
  const bool isGtk = toolkit == "GTK";
  if (toolkit == "GAIL" || toolkit == "gtk") connectionOf(application.bus).gtk3 = true;
  // The toolkits whose bridges are known to answer GetAll: GTK's own (GTK
  // 4) and the ATK bridge's (GTK 3, Gecko, Chromium).
  if (isGtk || toolkit == "GAIL" || toolkit == "gtk" || toolkit == "Gecko" || toolkit == "Chromium")
    allowGetAll(application.bus);
  if (toolkit == "GAIL" || toolkit == "gtk") trustPointQueries(application.bus);
  // The toolkits whose bridges (ATK's) tell the changes of an object's
  // essentials and states by events (GTK 3 not those of a name taken from
  // a label the object holds), checked for GTK 3 in linux_gtk; GTK 4 and
  // Qt 5 tell less.
  if (toolkit == "GAIL" || toolkit == "gtk" || toolkit == "Gecko" || toolkit == "Chromium")
    trustEvents(application.bus, toolkit == "GAIL" || toolkit == "gtk");
  bool fromWindow = false;
  if (isGtk) {
    if (!batch[1].ok()) return false;
    const std::string number = stringProperty(batch[1]);
    fromWindow = std::atoi(number.c_str()) >= 4;
    if (makesUpNames(toolkit, number)) readMadeUpNames(application.bus);
  }
  connectionOf(application.bus).windowRelative = fromWindow;
  return fromWindow;
}

bool isGtk3(const ObjectRef& application) { return knownConnection(application.bus).gtk3; }

std::optional<std::string> applicationName(const ObjectRef& application, int timeout) {
  if (const std::optional<std::string>& known = knownConnection(application.bus).name) return known;
  const Facts& facts = factsOf(application, timeout);
  if (!facts.name || facts.name->empty()) return std::nullopt;
  // What a reply can hold of it; a name that shows as nothing is kept as a
  // blank, which shows as nothing too.
  std::optional<std::string> name = clean(*facts.name, windowLimit > 0 ? windowLimit : kDefaultNameCut);
  std::optional<std::string>& kept = connectionOf(application.bus).name;
  kept = name ? std::move(*name) : std::string(" ");
  return kept;
}

void sweepApplicationsOf(const std::vector<std::string>& gone, bool everything) {
  if (everything) {
    applicationOfPid.clear();
    missingSince.clear();
    if (queriedBefore.size() > kMaxRemembered) queriedBefore.clear();
    return;
  }
  for (const std::string& bus : gone) {
    queriedBefore.erase(bus);
    std::erase_if(applicationOfPid, [&](const auto& entry) { return entry.second.bus == bus; });
  }
}

bool isChromium(const ObjectRef& application, Pid pid) {
  if (const std::optional<bool> known = knownConnection(application.bus).chromium) return *known;
  std::error_code error;
  const std::filesystem::path executable =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  const bool chromium =
      !error && executable.is_absolute() && hasChromiumEngineFiles(executable.parent_path().string());
  connectionOf(application.bus).chromium = chromium;
  return chromium;
}

bool firstQueryInto(const ObjectRef& application) { return queriedBefore.insert(application.bus).second; }

bool webTreeBuilt(const ObjectRef& application, int timeout) {
  Batch batch;
  batch.call(application, "org.a11y.atspi.Accessible", "GetChildAtIndex", Arguments().int32(0), "((so))",
             timeout);
  batch.wait();
  if (!batch[0].ok()) return false;
  const ObjectRef frame = objectOf(batch[0]);
  if (!frame) return false;
  Batch child;
  child.call(frame, "org.a11y.atspi.Accessible", "GetChildAtIndex", Arguments().int32(0), "((so))", timeout);
  child.wait();
  if (!child[0].ok()) return false;
  return static_cast<bool>(objectOf(child[0]));
}

bool askForWebContent(const ObjectRef& application, int timeout) {
  Batch batch;
  batch.call(application, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, "(a{ss})", timeout);
  batch.wait();
  return batch[0].ok();
}

}  // namespace hitname::linux_backend
