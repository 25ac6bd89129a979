/*
 * Writes a line buffer to a new, time-stamped file. KeepBackup and KeepUnsaved both end in
 * KeepLines, which makes the folder, builds the name through SafeFileNamePart and hands the bytes
 * to WriteNew. A step that fails comes back as text in the result's error, with path left empty.
 * KeepUnsaved then tries a second folder; KeepBackup does not.
 */
#include "Backup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Utf8Path.h"
#include "WholeFile.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t LongestNamePart = 48;
constexpr const char* BackupSuffix = ".txt";

// Plain ranges instead of isalnum: the answer does not depend on the locale, and a negative char
// is simply not kept.
bool Kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

std::string SafeFileNamePart(std::string_view idString) {
  std::string name;
  for (char c : idString) {
    // A '_' already at the end, even one kept from the input, absorbs the replaced byte: "V4 / 10"
    // becomes "V4_10".
    if (Kept(c)) name += c;
    else if (name.empty() || name.back() != '_') name += '_';
  }
  const auto edge = [](char c) { return c == '_' || c == '.'; };
  while (!name.empty() && edge(name.back())) name.pop_back();
  const auto first = std::find_if_not(name.begin(), name.end(), edge);
  name.erase(name.begin(), first);
  // The cut can leave a '_' or '.' last, hence the second trim: 47 letters, a space and more text
  // are cut to 48 bytes, then end as the 47 letters.
  if (name.size() > LongestNamePart) name.resize(LongestNamePart);
  while (!name.empty() && edge(name.back())) name.pop_back();
  return name.empty() ? "instrument" : name;
}

namespace {

// A new file "<prefix><identification>_<time>.txt" in the folder, created
// with the folder; what names the file in an error says what kind of file it is.
BackupResult KeepLines(const std::string& folder, const LineBuffer& lines, const std::string& prefix,
                       std::string_view idString, std::time_t when, const char* what) {
  BackupResult result;
  std::error_code ec;
  fs::create_directories(PathFromUtf8(folder), ec);
  if (ec) {
    result.error = "cannot create the " + std::string(folder == BackupFolder() ? "backup folder " : "folder ") + folder +
                   ": " + ec.message();
    return result;
  }
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // Hyphens in the time because Windows allows no colon in a file name. With a four-digit year the
  // stamp takes 19 characters and its NUL.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string stem = prefix + SafeFileNamePart(idString) + "_" + stamp;
  const NewFile kept = WriteNew(folder, stem, BackupSuffix, lines.data(), lines.size());
  if (!kept.error.empty()) {
    result.error = std::string("cannot write the ") + what + " " + stem + BackupSuffix + " in " + folder + ": " +
                   kept.error;
    return result;
  }
  // The path comes from WriteNew because the name taken may carry a number that stem lacks.
  result.path = kept.path;
  return result;
}

}  // namespace

BackupResult KeepBackup(const LineBuffer& lines, std::string_view idString) {
  return KeepBackup(lines, idString, std::time(nullptr));
}

BackupResult KeepBackup(const LineBuffer& lines, std::string_view idString, std::time_t when) {
  return KeepLines(BackupFolder(), lines, "", idString, when, "backup");
}

BackupResult KeepUnsaved(const LineBuffer& lines, std::string_view idString) {
  return KeepUnsaved(lines, idString, BackupFolder());
}

BackupResult KeepUnsaved(const LineBuffer& lines, std::string_view idString, const std::string& folder) {
  // Read once, so both attempts use the same stamp.
  const std::time_t now = std::time(nullptr);
  constexpr const char* what = "file of unsaved lines";
  BackupResult kept = KeepLines(folder, lines, UnsavedPrefix, idString, now, what);
  if (kept.error.empty()) return kept;
  // Lines that no file holds are gone when the window replaces them: the
  // system's temporary folder is the place of last resort.
  BackupResult fallback = KeepLines(TemporaryFolder(), lines, UnsavedPrefix, idString, now, what);
  if (fallback.error.empty()) {
    fallback.fallbackFrom = kept.error;
    return fallback;
  }
  // fallbackFrom stays empty here: set, it means that the lines were kept.
  fallback.error = kept.error + "; " + fallback.error;
  return fallback;
}
