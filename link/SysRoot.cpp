#include "SysRoot.h"

#include <cstdlib>
#include <string>

std::filesystem::path SystemPath(std::string_view absolutePath) {
  // Read at every call: a test may point it elsewhere between two lookups.
  const char* root = std::getenv("LINEWRIGHT_SYSROOT");
  if (!root || !*root) return std::filesystem::path(absolutePath);
  return std::filesystem::path(std::string(root) + std::string(absolutePath));
}
