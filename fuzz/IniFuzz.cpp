// The INI reader, the language file's lookups and the firmware settings read
// from it, over any text.
//
// Input: the text of the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Check.h"
#include "Firmware.h"
#include "IniFile.h"
#include "Windows1252.h"

namespace {

// The language file's section and its keys (1 to 15, 50, 100, 102 to 104).
constexpr const char* LanguageSection = "Sprache";
constexpr int LanguageKeys[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 50, 100, 102, 103, 104};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void CheckValue(const IniFile& ini, const std::string& section, const std::string& key) {
  const auto value = ini.Value(section, key);
  // Names match without regard to case.
  const auto upper = ini.Value(Upper(section), Upper(key));
  FUZZ_CHECK(value.has_value() == upper.has_value());
  if (!value) {
    FUZZ_CHECK(ini.Value(section, key, "fallback") == "fallback");
    return;
  }
  FUZZ_CHECK(*value == *upper);
  // Taken without surrounding blanks, and never across a line.
  if (!value->empty()) FUZZ_CHECK(!Blank(value->front()) && !Blank(value->back()));
  FUZZ_CHECK(value->find('\n') == std::string::npos);
  // Every byte of a language text survives the way to Unicode and back.
  FUZZ_CHECK(Utf32ToCp1252(Cp1252ToUtf32(*value)) == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  ini.Parse(text);

  for (int key : LanguageKeys) CheckValue(ini, LanguageSection, std::to_string(key));
  // The settings file's rules: comments behind its entries too.
  IniFile settings(IniFile::Comments::AlsoAfterBlank);
  settings.Parse(text);
  CheckValue(settings, "Ports", "COM1");

  // A first "[section]" and "key=" of the text itself, so that names the
  // fuzzer makes up are looked up too.
  if (size_t open = text.find('['); open != std::string::npos) {
    if (size_t close = text.find(']', open); close != std::string::npos) {
      const std::string section = text.substr(open + 1, close - open - 1);
      if (size_t eq = text.find('=', close); eq != std::string::npos) {
        size_t start = text.rfind('\n', eq);
        start = start == std::string::npos || start < close ? close + 1 : start + 1;
        CheckValue(ini, section, text.substr(start, eq - start));
      }
    }
  }

  // The firmware settings: a value is taken or refused with the key's name.
  for (const char* key : {HandshakeAnswer1Key, HandshakeAnswer2Key}) {
    try {
      ReadAnswerTable(settings, key);
    } catch (const ESettingError& e) {
      FUZZ_CHECK(std::string(e.what()).find(key) != std::string::npos);
    }
  }
  try {
    ReadSaveConfirmByte(settings);
  } catch (const ESettingError& e) {
    FUZZ_CHECK(std::string(e.what()).find(SaveConfirmByteKey) != std::string::npos);
  }
  return 0;
}
