#include "LanguageFile.h"

#include <filesystem>
#include <system_error>

#include "IniFile.h"
#include "LinkState.h"
#include "RegularFile.h"
#include "Utf8Path.h"
#include "Windows1252.h"

namespace {

// The code of a language name: "de" of "de-DE" or "de_AT"; "" for a name of
// any other shape ("C", or a path from the environment), which has no file.
std::string LanguageCode(const std::string& language) {
  std::string code;
  for (char c : language) {
    if (c == '-' || c == '_') break;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
    code += static_cast<char>(c | 0x20);
  }
  return code.size() == 2 || code.size() == 3 ? code : std::string();
}

}  // namespace

std::string FindLanguageFile(const std::string& programFolder, const std::vector<std::string>& languages,
                             const char* sharedFolder) {
  namespace fs = std::filesystem;
  const fs::path program = PathFromUtf8(programFolder);
  const std::string beside = Utf8FromPath(program / LanguageFileName);
  std::error_code ec;
  // One beside the program that is no regular file (a named pipe, a device,
  // a folder) is passed over, as if there were none.
  std::string why;
  switch (RegularFileKind(beside, why)) {
    case FileRead::Done:
      return beside;
    case FileRead::Missing:
      break;
    default:
      Log(1, "the language file %s is passed over: %s", beside.c_str(), why.c_str());
      break;
  }
  for (const std::string& language : languages) {
    const std::string code = LanguageCode(language);
    if (code.empty()) continue;
    const fs::path shipped = (program / sharedFolder / code / LanguageFileName).lexically_normal();
    if (fs::is_regular_file(shipped, ec)) return Utf8FromPath(shipped);
  }
  return beside;
}

std::string LanguageLookup(const IniFile& file, int32_t key, const std::string& fallback) {
  // Keys are plain decimal numbers: 12 is looked up under the name "12".
  auto value = file.Value(LanguageSection, std::to_string(key));
  if (!value) return fallback;
  return Cp1252ToUtf8(*value);
}
