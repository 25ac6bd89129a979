// The files of the program on Windows: the address file on the Win32 file
// calls, where the settings and the backups live.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "AddressFile.h"
#include "Backup.h"
#include "IniFile.h"
#include "Settings.h"
#include "Utf8Path.h"
#include "WholeFile.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A folder of the test's own under the system's temporary folder.
class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() / ("lw-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Path(const std::string& name = "") const { return (name.empty() ? path_ : path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    _putenv_s(name, value.c_str());  // "" removes it
  }
  ~ScopedEnv() { _putenv_s(name_, old_.c_str()); }

 private:
  const char* name_;
  std::string old_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every byte value the text mode of the C runtime would change on the way:
// line feeds, carriage returns and Ctrl-Z among them.
LineBuffer AwkwardLines() {
  LineBuffer lines{};
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<uint8_t>("\n\r\x1A\0"[i % 4] + (i / 4) * 5);
  lines[0] = '\n';
  lines[1] = '\r';
  lines[2] = 0x1A;
  return lines;
}

TEST(AddressFile, KeepsEveryByteAsItIs) {
  TempFolder dir;
  const LineBuffer lines = AwkwardLines();
  ASSERT_EQ(SaveAddressFile(dir.Path("adress.txt"), lines), "");
  const std::string onDisk = ReadAll(dir.Path("adress.txt"));
  ASSERT_EQ(onDisk.size(), 192u);
  EXPECT_EQ(onDisk, std::string(lines.begin(), lines.end()));

  LineBuffer back{};
  back.fill(0xEE);
  ASSERT_EQ(LoadAddressFile(dir.Path("adress.txt"), back), "");
  EXPECT_EQ(back, lines);
}

TEST(AddressFile, AShortFileLeavesTheRestAndALongOneGivesItsFirst192) {
  TempFolder dir;
  std::ofstream(dir.Path("short.txt"), std::ios::binary) << std::string(100, 'S');
  std::ofstream(dir.Path("long.txt"), std::ios::binary) << std::string(192, 'L') << std::string(10, 'X');
  LineBuffer lines{};
  lines.fill('o');
  ASSERT_EQ(LoadAddressFile(dir.Path("short.txt"), lines), "");
  EXPECT_EQ(std::string(lines.begin(), lines.end()), std::string(100, 'S') + std::string(92, 'o'));
  ASSERT_EQ(LoadAddressFile(dir.Path("long.txt"), lines), "");
  EXPECT_EQ(std::string(lines.begin(), lines.end()), std::string(192, 'L'));
}

// Each error text: the text of the original program, then the cause in the
// system's words.
struct FileErrorCase {
  const char* name;
  bool save;
  const char* path;  // below the test's folder; "" is the folder itself
  const char* text;  // how the error text begins; ": " at its end wants the system's words after it
};
void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.name; }

class AddressFileErrors : public ::testing::TestWithParam<FileErrorCase> {};

TEST_P(AddressFileErrors, SayTheNumberAndTheCauseAndLeaveTheLines) {
  TempFolder dir;
  LineBuffer lines{};
  lines.fill('k');
  const LineBuffer before = lines;
  const std::string path = dir.Path(GetParam().path);
  const std::string error = GetParam().save ? SaveAddressFile(path, lines) : LoadAddressFile(path, lines);
  EXPECT_EQ(error.rfind(GetParam().text, 0), 0u) << error;
  // The cause in words follows; never a bare number.
  const std::string begins = GetParam().text;
  if (begins.back() == ' ') EXPECT_GT(error.size(), begins.size() + 5) << error;
  else EXPECT_EQ(error, begins);
  EXPECT_EQ(lines, before);
}

const FileErrorCase FileErrors[] = {
    {"load_missing", false, "missing.txt", "E/A-Fehler 2: "},              // file not found
    {"load_in_missing_folder", false, "no folder\\adress.txt", "E/A-Fehler 3: "},  // path not found
    {"save_in_missing_folder", true, "no folder\\adress.txt", "E/A-Fehler 3: "},
    {"load_a_folder", false, "", "Dateizugriff verweigert: this is a folder, not a regular file"},
    {"save_over_a_folder", true, "", "Dateizugriff verweigert: this is a folder, not a regular file"},
    // The system's devices, in any folder and with any extension, and the
    // device namespace: refused before anything is opened.
    {"save_to_nul", true, "NUL", "Dateizugriff verweigert: this is a device, not a regular file"},
    {"save_to_com1", true, "com1.txt", "Dateizugriff verweigert: this is a device, not a regular file"},
    {"save_to_aux", true, "AUX", "Dateizugriff verweigert: this is a device, not a regular file"},
    {"save_to_con", true, "CON", "Dateizugriff verweigert: this is a device, not a regular file"},
    {"load_from_con", false, "CON", "Dateizugriff verweigert: this is a device, not a regular file"},
    {"load_from_nul", false, "nul.txt", "Dateizugriff verweigert: this is a device, not a regular file"},
};
INSTANTIATE_TEST_SUITE_P(Windows, AddressFileErrors, ::testing::ValuesIn(FileErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddressFile, TheDeviceNamespaceIsRefusedForSavingAsForLoading) {
  LineBuffer lines{};
  for (const char* path : {"\\\\.\\COM1", "\\\\.\\pipe\\lw-none", "//./COM2"}) {
    const std::string error = SaveAddressFile(path, lines);
    EXPECT_EQ(error.rfind("Dateizugriff verweigert: this is a ", 0), 0u) << path << ": " << error;
  }
}

// Files written whole: what was there is replaced only by a file that was
// written, flushed and closed; a new file takes the next free name; nothing
// is left behind but the file written; names in any script reach the disk.
TEST(WholeFiles, ReplaceWholeOrTakeTheNextFreeNameAndLeaveNothingElse) {
  TempFolder dir;
  const LineBuffer lines = AwkwardLines();
  const std::string target = Utf8FromPath(PathFromUtf8(dir.Path()) / PathFromUtf8("Jürgen Łódź.txt"));
  std::ofstream(PathFromUtf8(target), std::ios::binary) << "the file that was there";
  ASSERT_EQ(SaveAddressFile(target, lines), "");
  std::ifstream in(PathFromUtf8(target), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(lines.begin(), lines.end()));
  in.close();

  const NewFile first = WriteNew(dir.Path(), "kept", ".txt", lines.data(), lines.size());
  const NewFile second = WriteNew(dir.Path(), "kept", ".txt", lines.data(), lines.size());
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(fs::path(first.path).filename(), "kept.txt");
  EXPECT_EQ(fs::path(second.path).filename(), "kept-2.txt");
  EXPECT_EQ(ReadAll(second.path), std::string(lines.begin(), lines.end()));

  const NewFile missing = WriteNew(dir.Path("no folder"), "kept", ".txt", lines.data(), lines.size());
  EXPECT_EQ(missing.error.rfind("E/A-Fehler 3: ", 0), 0u) << missing.error;
  EXPECT_EQ(missing.path, "");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), 3u) << "a temporary file was left behind";
}

TEST(AddressFile, APipeIsRefusedAtOnceInsteadOfWaitedOn) {
  const std::string name = "\\\\.\\pipe\\lw-test-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 256, 256, 0,
                                   nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  LineBuffer lines{};
  auto load = std::async(std::launch::async, [&] { return LoadAddressFile(name, lines); });
  // Nobody ever writes into the pipe: a read would wait for good.
  const bool ended = load.wait_for(5s) == std::future_status::ready;
  if (!ended) CloseHandle(server);  // lets the stuck read end, so the test can
  ASSERT_TRUE(ended) << "LoadAddressFile waited on a pipe";
  EXPECT_EQ(load.get(), "Dateizugriff verweigert: this is a named pipe, not a regular file");
  CloseHandle(server);
}

struct FolderCase {
  const char* name;
  const char* variable;         // the environment variable that names the base folder
  std::string (*path)();        // what the program takes
  const char* below;            // below the base folder
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class UserFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UserFolders, ComeFromTheEnvironmentWhenSetElseFromTheSystem) {
  ScopedEnv noConfig("LINEWRIGHT_CONFIG", "");
  {
    ScopedEnv set(GetParam().variable, "C:\\Users\\Techniker\\Data");
    EXPECT_EQ(GetParam().path(), std::string("C:\\Users\\Techniker\\Data") + GetParam().below);
  }
  ScopedEnv unset(GetParam().variable, "");
  const std::string fromSystem = GetParam().path();
  ASSERT_GT(fromSystem.size(), std::string(GetParam().below).size()) << fromSystem;
  EXPECT_EQ(fromSystem.substr(fromSystem.size() - std::string(GetParam().below).size()), GetParam().below);
  EXPECT_TRUE(fs::path(fromSystem).is_absolute()) << fromSystem;
}

const FolderCase Folders[] = {
    {"settings", "APPDATA", SettingsPath, "\\linewright\\linewright.conf"},
    {"backups", "LOCALAPPDATA", BackupFolder, "\\linewright\\backups"},
};
INSTANTIATE_TEST_SUITE_P(Windows, UserFolders, ::testing::ValuesIn(Folders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UserFolders, TheSettingsFileNamedByLinewrightConfigWins) {
  ScopedEnv config("LINEWRIGHT_CONFIG", "D:\\service\\linewright.conf");
  ScopedEnv data("APPDATA", "C:\\elsewhere");
  EXPECT_EQ(SettingsPath(), "D:\\service\\linewright.conf");
}

TEST(UserFolders, ABackupGoesIntoTheLocalApplicationDataFolder) {
  TempFolder dir;
  ScopedEnv local("LOCALAPPDATA", dir.Path());
  const LineBuffer lines = AwkwardLines();
  const BackupResult kept = KeepBackup(lines, "Kalmitron V4.10");
  ASSERT_EQ(kept.error, "");
  EXPECT_EQ(fs::path(kept.path).parent_path(), fs::path(dir.Path()) / "linewright" / "backups");
  EXPECT_EQ(fs::path(kept.path).filename().string().rfind("Kalmitron_V4.10_", 0), 0u) << kept.path;
  EXPECT_EQ(ReadAll(kept.path), std::string(lines.begin(), lines.end()));
}

// Start-up files (the language file, the settings file, the logo) are read
// only when they are regular files; device names are never opened.
TEST(StartupFiles, OnlyRegularFilesAreReadAndDeviceNamesAreNeverOpened) {
  TempFolder dir;
  {
    std::ofstream(dir.Path("adress.ini"), std::ios::binary) << "[Sprache]\n50=Titel\n";
  }
  struct Case {
    std::string path;
    FileRead expected;
  } cases[] = {
      {dir.Path("adress.ini"), FileRead::Done},
      {dir.Path("missing.ini"), FileRead::Missing},
      {dir.Path(), FileRead::NotRegular},
      {"NUL", FileRead::NotRegular},
      {"COM1", FileRead::NotRegular},
      {"C:\\temp\\aux.ini", FileRead::NotRegular},
      {"\\\\.\\COM3", FileRead::NotRegular},
      {"\\\\.\\pipe\\linewright", FileRead::NotRegular},
  };
  for (const Case& c : cases) {
    IniFile ini;
    std::string why;
    EXPECT_EQ(ini.Load(c.path, why), c.expected) << c.path << ": " << why;
  }
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir.Path("adress.ini")));
  EXPECT_EQ(ini.Value("Sprache", "50"), "Titel");
}

}  // namespace
