// Paths as a German or Polish technician's PC spells them: a user folder and
// a program folder named "Jürgen Łódź", whose letters no ANSI code page holds
// all of. Every path stays UTF-8 inside the program and reaches the system in
// UTF-16; each case here fails when a narrow (ANSI) call or a std::filesystem
// path made from a narrow string is on the way.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "AddressFile.h"
#include "Backup.h"
#include "FormModel.h"
#include "IniFile.h"
#include "Journal.h"
#include "LanguageFile.h"
#include "LinkState.h"
#include "Settings.h"
#include "Trace.h"
#include "Utf16_win.h"
#include "Utf8Path.h"

namespace fs = std::filesystem;

namespace {

// "Jürgen Łódź" in UTF-8.
const std::string Juergen = "J\xC3\xBCrgen \xC5\x81\xC3\xB3" "d\xC5\xBA";

// A folder "Jürgen Łódź-<n>" under the system's temporary folder; its path
// in UTF-8 with a closing backslash.
class UnicodeFolder {
 public:
  UnicodeFolder() {
    path_ = fs::temp_directory_path() /
            PathFromUtf8(Juergen + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~UnicodeFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // UTF-8, as the program keeps paths.
  std::string Path(const std::string& below = "") const { return Utf8FromPath(path_) + "\\" + below; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Sets an environment variable in UTF-16 for one test and puts back what was there.
class ScopedWideEnv {
 public:
  ScopedWideEnv(const wchar_t* name, const std::string& utf8) : name_(name) {
    if (const wchar_t* old = _wgetenv(name)) old_ = old;
    _wputenv_s(name, WideFromUtf8(utf8).c_str());
  }
  ~ScopedWideEnv() { _wputenv_s(name_, old_ ? old_->c_str() : L""); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// What the file of this UTF-8 name holds, read through the wide name; nullopt
// when there is no such file.
std::optional<std::string> FileText(const std::string& utf8) {
  const fs::path path = PathFromUtf8(utf8);
  if (!fs::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& utf8, const std::string& text) {
  fs::create_directories(PathFromUtf8(utf8).parent_path());
  std::ofstream(PathFromUtf8(utf8), std::ios::binary) << text;
}

TEST(UnicodePaths, TextGoesBetweenUtf8AndUtf16Whole) {
  EXPECT_EQ(WideFromUtf8(Juergen), L"J\u00FCrgen \u0141\u00F3d\u017A");
  EXPECT_EQ(Utf8FromWide(L"J\u00FCrgen \u0141\u00F3d\u017A"), Juergen);
  // A character outside the basic plane: a surrogate pair each way.
  EXPECT_EQ(Utf8FromWide(WideFromUtf8("\xF0\x9F\x94\xA7")), "\xF0\x9F\x94\xA7");
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(Juergen + "\\x.txt")), Juergen + "\\x.txt");
}

TEST(UnicodePaths, TheSettingsFileIsReadFromTheUsersRoamingFolder) {
  UnicodeFolder home;
  ScopedWideEnv noConfig(L"LINEWRIGHT_CONFIG", "");
  ScopedWideEnv appData(L"APPDATA", home.Path("AppData\\Roaming"));
  const std::string expected = home.Path("AppData\\Roaming\\linewright\\linewright.conf");
  ASSERT_EQ(SettingsPath(), expected);
  WriteText(expected, "[Ports]\nCOM7=\\\\.\\COM12\n");
  EXPECT_EQ(LoadSettings().Value("Ports", "COM7"), "\\\\.\\COM12");

  // LINEWRIGHT_CONFIG in such a folder, from the wide environment.
  const std::string named = home.Path("Einstellungen f\xC3\xBCr " + Juergen + ".conf");
  WriteText(named, "[Ports]\nCOM3=\\\\.\\COM30\n");
  ScopedWideEnv config(L"LINEWRIGHT_CONFIG", named);
  EXPECT_EQ(SettingsPath(), named);
  EXPECT_EQ(LoadSettings().Value("Ports", "COM3"), "\\\\.\\COM30");
}

TEST(UnicodePaths, AWriteKeepsItsBackupInTheUsersLocalFolder) {
  UnicodeFolder home;
  ScopedWideEnv local(L"LOCALAPPDATA", home.Path("AppData\\Local"));
  LineBuffer lines{};
  lines.fill('b');
  const BackupResult kept = KeepBackup(lines, "Kalmitron V4.10");
  ASSERT_EQ(kept.error, "");
  EXPECT_EQ(kept.path.rfind(home.Path("AppData\\Local\\linewright\\backups\\Kalmitron_V4.10_"), 0), 0u) << kept.path;
  EXPECT_EQ(FileText(kept.path), std::string(lines.begin(), lines.end()));
}

TEST(UnicodePaths, AnAddressFileIsSavedAndLoadedUnderItsOwnName) {
  UnicodeFolder home;
  const std::string path = home.Path("\xC5\x81\xC3\xB3" "d\xC5\xBA M\xC3\xBCller.bin");
  LineBuffer lines{};
  lines.fill('m');
  ASSERT_EQ(SaveAddressFile(path, lines), "");
  EXPECT_EQ(FileText(path), std::string(lines.begin(), lines.end()));
  LineBuffer back{};
  ASSERT_EQ(LoadAddressFile(path, back), "");
  EXPECT_EQ(back, lines);
}

TEST(UnicodePaths, ATraceFileIsWrittenUnderItsOwnName) {
  UnicodeFolder home;
  const std::string path = home.Path("Spur " + Juergen + ".txt");
  {
    LinkTrace trace(path, false);
    const uint8_t bytes[] = {0x4D, 0x17};
    ASSERT_TRUE(TraceSink);
    TraceSink(true, bytes, sizeof bytes);
  }
  const std::optional<std::string> text = FileText(path);
  ASSERT_TRUE(text) << "no trace file " << path;
  EXPECT_NE(text->find("-> 4D 17"), std::string::npos) << *text;
}

TEST(UnicodePaths, TheLanguageFileIsFoundUnderAProgramFolderOfSuchAName) {
  UnicodeFolder program;
  // German texts in the language file's own code page (Windows-1252).
  WriteText(program.Path("share\\linewright\\de\\adress.ini"), "[Sprache]\r\n50=Adressen f\xFCr J\xFCrgen\r\n");
  const std::string found = FindLanguageFile(program.Path(), {"de-DE", "en-US"}, WindowsLanguageFolder);
  EXPECT_EQ(found, program.Path("share\\linewright\\de\\adress.ini"));
  FormModel model;
  ASSERT_TRUE(model.ApplyLanguageFile(found));
  EXPECT_EQ(model.Title, "Adressen f\xC3\xBCr J\xC3\xBCrgen");

  // One beside the program wins.
  WriteText(program.Path("adress.ini"), "[Sprache]\r\n50=Beside\r\n");
  EXPECT_EQ(FindLanguageFile(program.Path(), {"de-DE"}, WindowsLanguageFolder), program.Path("adress.ini"));
}

TEST(UnicodePaths, TheJournalIsAppendedToInTheUsersLocalFolder) {
  UnicodeFolder dir;
  std::string folder = dir.Path();
  folder.pop_back();  // no closing backslash, as the system gives it
  ScopedWideEnv local(L"LOCALAPPDATA", folder);
  EXPECT_EQ(JournalPath(), dir.Path("linewright\\journal.jsonl"));
  JournalEntry e;
  e.identification = "KVA-7 \xC3\x84";
  ASSERT_EQ(AppendToJournal(e), "");
  ASSERT_EQ(AppendToJournal(e), "");
  const std::optional<std::string> text = FileText(JournalPath());
  ASSERT_TRUE(text);
  const std::string line = JournalLine(e).substr(JournalLine(e).find(",\"program\""));
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2);
  EXPECT_NE(text->find(line), std::string::npos) << *text;
  EXPECT_FALSE(LoginName().empty());
}

}  // namespace
