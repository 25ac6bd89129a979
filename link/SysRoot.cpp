#include "SysRoot.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

fs::path SystemPath(std::string_view absolutePath) {
  // Read at every call: a test may point it elsewhere between two lookups.
  const char* root = std::getenv("LINEWRIGHT_SYSROOT");
  if (!root || !*root) return fs::path(absolutePath);
  return fs::path(std::string(root) + std::string(absolutePath));
}

namespace {

std::optional<std::string> FirstLine(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  return text;
}

// The nearest of `dir` and the folders above it, up to the tree's /sys, that
// holds the file `name`.
std::optional<fs::path> FolderAbove(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  const fs::path top = fs::weakly_canonical(SystemPath("/sys"), ec);
  for (fs::path at = fs::weakly_canonical(dir, ec); !at.empty(); at = at.parent_path()) {
    if (fs::is_regular_file(at / name, ec)) return at;
    if (at == top || at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AttributeAbove(const fs::path& dir, const std::string& name) {
  const std::optional<fs::path> at = FolderAbove(dir, name);
  return at ? FirstLine(*at / name) : std::nullopt;
}

std::optional<std::string> UsbAttribute(const fs::path& dir, const std::string& name) {
  const std::optional<fs::path> device = FolderAbove(dir, "idVendor");
  return device ? FirstLine(*device / name) : std::nullopt;
}

std::vector<std::string> UsbSerialTtys(const std::string& driver) {
  std::vector<std::string> ttys;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SystemPath("/sys/bus/usb-serial/devices"), ec)) {
    // The driver link points at /sys/bus/usb-serial/drivers/<driver>.
    const fs::path bound = fs::read_symlink(entry.path() / "driver", ec);
    if (!ec && bound.filename() == driver) ttys.push_back(entry.path().filename().string());
  }
  std::sort(ttys.begin(), ttys.end());
  return ttys;
}
