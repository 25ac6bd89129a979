// Writes keep a backup of the instrument's lines in the data folder of the
// user. A test program that writes links this file, so its backups land in a
// folder of its own that is removed again when the program ends, never in the
// home folder of whoever runs the tests.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestDataHome {
  std::string folder;
  TestDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "linewright-data-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      folder = pattern;
      setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
  }
  ~TestDataHome() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
} testDataHome;

}  // namespace
