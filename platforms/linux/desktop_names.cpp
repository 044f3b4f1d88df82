// Application names as docks and window lists show them: the Name of the
// application's desktop entry ("Calculator", "LibreOffice Writer"), found
// through GIO's registry of installed applications (GDesktopAppInfo).
//
// An entry belongs to a process when, in this order:
//   1. its StartupWMClass equals the class or instance part of the WM_CLASS
//      of the process's window (exactly, else ignoring ASCII case);
//   2. its desktop-file id without ".desktop" equals one of those parts,
//      ignoring ASCII case (the rule docks use for entries without
//      StartupWMClass);
//   3. it is the only entry whose Exec program, found on PATH and with links
//      resolved, is the process's executable (/proc/PID/exe). Two or more
//      such entries (interpreters such as python3 run many programs) match
//      none.
// Entries are read once, on first use; an answer is kept per pid and
// executable.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <strings.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "linux.h"

namespace hitname::linux_backend {
namespace {

std::mutex entriesLock;
bool loaded = false;
std::vector<DesktopEntry> entries;
std::map<std::pair<Pid, std::string>, std::optional<std::string>> answers;

std::string resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? std::string() : canonical.string();
}

void load() {
  loaded = true;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    if (!G_IS_DESKTOP_APP_INFO(info)) continue;
    const char* name = g_app_info_get_name(info);
    if (!name || !*name) continue;
    DesktopEntry entry;
    entry.name = name;
    if (const char* id = g_app_info_get_id(info)) {
      entry.id = id;
      if (entry.id.size() > 8 && entry.id.compare(entry.id.size() - 8, 8, ".desktop") == 0)
        entry.id.resize(entry.id.size() - 8);
    }
    if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)))
      entry.startupWmClass = wmClass;
    if (const char* program = g_app_info_get_executable(info); program && *program) {
      gchar* found = g_find_program_in_path(program);
      if (found) entry.executable = resolved(found);
      g_free(found);
    }
    entries.push_back(std::move(entry));
  }
  g_list_free_full(all, g_object_unref);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::optional<std::string> matchDesktopEntry(const std::vector<DesktopEntry>& entries,
                                             const std::string& executable, const std::string& wmInstance,
                                             const std::string& wmClass) {
  const std::string parts[] = {wmClass, wmInstance};
  for (const std::string& part : parts)
    for (const DesktopEntry& entry : entries)
      if (!part.empty() && entry.startupWmClass == part) return entry.name;
  for (const std::string& part : parts)
    for (const DesktopEntry& entry : entries)
      if (sameIgnoringCase(entry.startupWmClass, part)) return entry.name;
  for (const std::string& part : parts)
    for (const DesktopEntry& entry : entries)
      if (sameIgnoringCase(entry.id, part)) return entry.name;
  if (executable.empty()) return std::nullopt;
  const DesktopEntry* only = nullptr;
  for (const DesktopEntry& entry : entries) {
    if (entry.executable != executable) continue;
    if (only && only->name != entry.name) return std::nullopt;
    only = &entry;
  }
  return only ? std::optional<std::string>(only->name) : std::nullopt;
}

std::optional<std::string> desktopEntryName(Pid pid) {
  if (pid <= 0) return std::nullopt;
  const std::string executable = resolved("/proc/" + std::to_string(pid) + "/exe");
  const std::optional<X11Window> window = firstWindowOf(pid);
  std::lock_guard lock(entriesLock);
  const auto key = std::make_pair(pid, executable);
  if (auto known = answers.find(key); known != answers.end() && (known->second || !window))
    return known->second;
  if (!loaded) load();
  std::optional<std::string> name =
      matchDesktopEntry(entries, executable, window ? window->wmInstance : std::string(), window ? window->wmClass : std::string());
  // Without a window yet, an answer by executable alone is not final.
  if (window || name) answers[key] = name;
  return name;
}

}  // namespace hitname::linux_backend
