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
//
// The folders are read here rather than by GIO's registry, which opens every
// file it finds and reads it whole: any program of the user can put a FIFO
// named *.desktop there (opening it blocks for good) or a sparse file of a
// gigabyte. Only regular files are read, each and all of them within the
// bounds in linux.h; GIO parses the bytes read.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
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

// The applications folders in GIO's order of precedence: the user's data
// folder, then each system data folder.
std::vector<std::string> applicationFolders() {
  std::vector<std::string> folders;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
    folders.push_back(std::string(home) + "/applications");
  else if (const char* user = std::getenv("HOME"); user && *user == '/')
    folders.push_back(std::string(user) + "/.local/share/applications");
  const char* system = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(system && *system ? system : "/usr/local/share:/usr/share");
  for (std::string folder; std::getline(list, folder, ':');)
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder + "/applications");
  return folders;
}

// The bytes of a regular file of at most kMaxDesktopEntryBytes, else
// nothing. Opened without blocking (a FIFO swapped in after the check
// opens at once and is refused by fstat), read only up to the bound.
std::optional<std::string> readEntryFile(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxDesktopEntryBytes)
    return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxDesktopEntryBytes) {
    std::string text(static_cast<std::size_t>(kMaxDesktopEntryBytes) + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
      const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      length += static_cast<std::size_t>(n);
    }
    // A file that grew past the bound since fstat is refused too.
    if (length <= static_cast<std::size_t>(kMaxDesktopEntryBytes)) bytes = text.substr(0, length);
  }
  ::close(fd);
  return bytes;
}

// An entry as GIO's registry lists it (Hidden entries, other types and
// entries whose TryExec is missing give none).
std::optional<DesktopEntry> parseEntry(const std::string& bytes, const std::string& id) {
  GKeyFile* keys = g_key_file_new();
  std::optional<DesktopEntry> entry;
  if (g_key_file_load_from_data(keys, bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr) &&
      !g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) {
    if (GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(keys)) {
      const char* name = g_app_info_get_name(G_APP_INFO(info));
      if (name && *name) {
        entry.emplace();
        entry->name = name;
        entry->id = id;
        if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(info)) entry->startupWmClass = wmClass;
        if (const char* program = g_app_info_get_executable(G_APP_INFO(info)); program && *program) {
          gchar* found = g_find_program_in_path(program);
          if (found) entry->executable = resolved(found);
          g_free(found);
        }
      }
      g_object_unref(info);
    }
  }
  g_key_file_free(keys);
  return entry;
}

struct Budget {
  int files = kMaxDesktopEntryFiles;
  std::int64_t bytes = kMaxDesktopEntryTotalBytes;
};

// One folder's entries, its subfolders included (the desktop-file id of
// kde/a.desktop is kde-a); an id met before, in a folder of higher
// precedence, is taken from there.
void readFolder(const std::filesystem::path& folder, const std::string& prefix, int depth,
                std::set<std::string>& seen, Budget& budget, std::vector<DesktopEntry>& found) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator item(folder, error), end; !error && item != end && budget.files > 0;
       item.increment(error)) {
    const std::string name = item->path().filename().string();
    std::error_code kindError;
    if (item->is_directory(kindError)) {
      if (depth < kMaxDesktopFolderDepth) readFolder(item->path(), prefix + name + "-", depth + 1, seen, budget, found);
      continue;
    }
    if (name.size() <= 8 || !name.ends_with(".desktop")) continue;
    const std::string id = prefix + name.substr(0, name.size() - 8);
    if (seen.count(id)) continue;
    --budget.files;
    std::optional<std::string> bytes = readEntryFile(item->path());
    if (!bytes || static_cast<std::int64_t>(bytes->size()) > budget.bytes) continue;
    budget.bytes -= static_cast<std::int64_t>(bytes->size());
    seen.insert(id);
    if (std::optional<DesktopEntry> entry = parseEntry(*bytes, id)) found.push_back(std::move(*entry));
  }
}

void load() {
  loaded = true;
  entries = readDesktopEntries(applicationFolders());
}

}  // namespace

std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::string>& folders) {
  std::vector<DesktopEntry> found;
  std::set<std::string> seen;
  Budget budget;
  for (const std::string& folder : folders) readFolder(folder, "", 0, seen, budget, found);
  return found;
}

namespace {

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

std::optional<std::string> desktopEntryName(Pid pid, const std::string& executable) {
  if (pid <= 0) return std::nullopt;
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
