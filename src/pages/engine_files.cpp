#include "pages/engine_files.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace hitname {
namespace {

// A regular file, symbolic links followed; errors count as absent.
bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool hasAny(const std::filesystem::path& directory, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (isFile(directory / name)) return true;
  return false;
}

}  // namespace

bool hasChromiumEngineFiles(const std::string& directory) {
  if (directory.empty()) return false;
  const std::filesystem::path root(directory);
  return isFile(root / "icudtl.dat") &&
         hasAny(root, {"v8_context_snapshot.bin", "snapshot_blob.bin"}) &&
         hasAny(root, {"resources.pak", "chrome_100_percent.pak"});
}

}  // namespace hitname
