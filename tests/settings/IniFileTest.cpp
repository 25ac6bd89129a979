// The INI reader as the language file and the settings file use it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "ComPort.h"
#include "Firmware.h"
#include "IniFile.h"
#include "Settings.h"
#include "IrregularFile.h"

namespace {

using namespace std::string_literals;

IniFile Parsed(const std::string& text) {
  IniFile ini;
  ini.Parse(text);
  return ini;
}

TEST(IniFile, NamesMatchWithoutRegardToCaseAndValuesAreTrimmed) {
  const IniFile ini = Parsed("[SPRACHE]\r\n  12 =  Write now \t\r\nKeyName=a = b\r\n[sprache]\r\n");
  EXPECT_EQ(ini.Value("Sprache", "12"), "Write now");
  EXPECT_EQ(ini.Value("sprache", "KEYNAME"), "a = b");
  EXPECT_EQ(ini.Value("Sprache", "13"), std::nullopt);
  EXPECT_EQ(ini.Value("Sprache", "13", "fallback"), "fallback");
}

TEST(IniFile, GarbageLinesAreSkipped) {
  const IniFile ini = Parsed(
      "no section yet=1\n"
      "[Sprache\n"          // a broken header is no header
      "\x01\x02\xFF\n"
      "just words\n"
      "=no key\n"
      "; 12=comment\n"
      "# 13=comment\n"
      "[Sprache]\n"
      "garbage without equals\n"
      "14=kept\n"
      "\0\0\0\n"s);
  EXPECT_EQ(ini.Value("Sprache", "14"), "kept");
  EXPECT_EQ(ini.Value("Sprache", "12"), std::nullopt);
  EXPECT_EQ(ini.Value("Sprache", "13"), std::nullopt);
  EXPECT_EQ(ini.Value("Sprache", "no section yet"), std::nullopt);
}

TEST(IniFile, MissingSectionAndEmptyValues) {
  const IniFile ini = Parsed("[Other]\n12=elsewhere\n[Sprache]\n15=\n16=   \n");
  EXPECT_EQ(ini.Value("Sprache", "12"), std::nullopt);
  EXPECT_EQ(ini.Value("Missing", "12"), std::nullopt);
  EXPECT_EQ(ini.Value("Sprache", "15"), "");  // present but empty: an empty text, not the fallback
  EXPECT_EQ(ini.Value("Sprache", "16", "fallback"), "");
}

TEST(IniFile, BytesOutsideAsciiAreKeptAsTheyAre) {
  const IniFile ini = Parsed("[Sprache]\n9=Alte Zeile: \xE4\xF6\xFC\xDF \x80\x81\n");
  EXPECT_EQ(ini.Value("Sprache", "9"), "Alte Zeile: \xE4\xF6\xFC\xDF \x80\x81");
}

// A ';' or '#' after a blank starts a comment in the settings file; the
// language file keeps the whole value.
struct CommentCase {
  const char* line;
  const char* languageValue;
  const char* settingsValue;
};

TEST(IniFile, CommentsBehindAnEntryInTheSettingsFileOnly) {
  const CommentCase cases[] = {
      {"k=/dev/ttyUSB0   ; the device of COM n", "/dev/ttyUSB0   ; the device of COM n", "/dev/ttyUSB0"},
      {"k=0x5A                ; the byte type 8 expects", "0x5A                ; the byte type 8 expects", "0x5A"},
      {"k=a\t# tab and hash", "a\t# tab and hash", "a"},
      {"k=Save;now", "Save;now", "Save;now"},      // no blank before it: part of the value
      {"k=#1 and ;2", "#1 and ;2", "#1 and"},
      {"k= ; nothing but a comment", "; nothing but a comment", ""},
  };
  for (const CommentCase& c : cases) {
    const std::string text = "[S]   ; the section\n"s + c.line + "\n";
    IniFile language;
    language.Parse(text);
    IniFile settings(IniFile::Comments::AlsoAfterBlank);
    settings.Parse(text);
    EXPECT_EQ(language.Value("S", "k"), c.languageValue) << c.line;
    EXPECT_EQ(settings.Value("S", "k"), c.settingsValue) << c.line;
  }
}

// The settings file's sample, comments and all, names the device and the byte.
TEST(SettingsFile, SampleWithCommentsBehindItsEntriesWorks) {
  char dir[] = "/tmp/lw-conf-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/linewright.conf";
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Ports]\n"
           "COM2=/dev/ttyUSB0          ; device of COM n; default /dev/ttyS<n-1>\n"
           "[Firmware]\n"
           "SaveConfirmByte=0x5A                ; the byte type 8 expects after 'S'; decimal or 0x hex\n";
  }
  setenv("LINEWRIGHT_CONFIG", path.c_str(), 1);
  unsetenv("LINEWRIGHT_COM2");
  EXPECT_EQ(ComDevicePath(2), "/dev/ttyUSB0");
  EXPECT_EQ(ReadSaveConfirmByte(LoadSettings()), 0x5A);
  unsetenv("LINEWRIGHT_CONFIG");
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(IniFile, LoadsFromDiskAndFailsForAMissingFile) {
  char dir[] = "/tmp/lw-ini-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/adress.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Sprache]\n50=Titel\n";
  }
  IniFile ini;
  EXPECT_TRUE(ini.Load(path));
  EXPECT_EQ(ini.Value("Sprache", "50"), "Titel");
  EXPECT_FALSE(ini.Load(std::string(dir) + "/missing.ini"));
  EXPECT_EQ(ini.Value("Sprache", "50"), std::nullopt);  // emptied by the failed load
  std::remove(path.c_str());
  rmdir(dir);
}

// A language or settings file that is no regular file is passed over, never
// opened: a named pipe or a terminal would wait for bytes.
TEST(IniFile, OnlyRegularFilesAreReadAndNothingElseWaits) {
  char dir[] = "/tmp/lw-ini-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (IrregularKind kind : IrregularKinds) {
    IrregularFile file(kind, std::string(dir) + "/adress.ini");
    ASSERT_TRUE(file.Made()) << IrregularKindName(kind);
    IniFile ini;
    std::string why;
    EXPECT_EQ(ini.Load(file.Path(), why), FileRead::NotRegular) << IrregularKindName(kind);
    EXPECT_EQ(why, std::string("this is a ") + IrregularKindName(kind) + ", not a regular file");
  }
  IniFile ini;
  std::string why;
  EXPECT_EQ(ini.Load(std::string(dir) + "/missing.ini", why), FileRead::Missing);
  EXPECT_EQ(why, "No such file or directory");
  rmdir(dir);
}

}  // namespace
