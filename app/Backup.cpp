#include "Backup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "AddressFile.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t LongestNamePart = 48;
constexpr const char* BackupSuffix = ".txt";
// Names tried with a number before giving up.
constexpr int MostTakenNames = 1000;

bool Kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

std::string SafeFileNamePart(std::string_view idString) {
  std::string name;
  for (char c : idString) {
    if (Kept(c)) name += c;
    else if (name.empty() || name.back() != '_') name += '_';
  }
  const auto edge = [](char c) { return c == '_' || c == '.'; };
  while (!name.empty() && edge(name.back())) name.pop_back();
  const auto first = std::find_if_not(name.begin(), name.end(), edge);
  name.erase(name.begin(), first);
  if (name.size() > LongestNamePart) name.resize(LongestNamePart);
  while (!name.empty() && edge(name.back())) name.pop_back();
  return name.empty() ? "instrument" : name;
}

namespace {

// A new file "<prefix><identification>_<time>.txt" in BackupFolder; what
// names the file in an error says what kind of file it is.
BackupResult KeepLines(const LineBuffer& lines, const std::string& prefix, std::string_view idString,
                       std::time_t when, const char* what) {
  BackupResult result;
  const fs::path folder = BackupFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    result.error = "cannot create the backup folder " + folder.string() + ": " + ec.message();
    return result;
  }
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string stem = prefix + SafeFileNamePart(idString) + "_" + stamp;

  for (int n = 1; n <= MostTakenNames; ++n) {
    const fs::path path = folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + BackupSuffix);
    if (fs::exists(fs::symlink_status(path, ec))) continue;
    const std::string error = SaveAddressFile(path.string(), lines);
    if (!error.empty()) {
      result.error = std::string("cannot write the ") + what + " " + path.string() + ": " + error;
      return result;
    }
    result.path = path.string();
    return result;
  }
  result.error = std::string("cannot write the ") + what + " in " + folder.string() + ": every name for " + stem +
                 " is taken";
  return result;
}

}  // namespace

BackupResult KeepBackup(const LineBuffer& lines, std::string_view idString) {
  return KeepBackup(lines, idString, std::time(nullptr));
}

BackupResult KeepBackup(const LineBuffer& lines, std::string_view idString, std::time_t when) {
  return KeepLines(lines, "", idString, when, "backup");
}

BackupResult KeepUnsaved(const LineBuffer& lines, std::string_view idString) {
  return KeepLines(lines, UnsavedPrefix, idString, std::time(nullptr), "file of unsaved lines");
}
