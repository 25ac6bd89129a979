// The parts of linewright-cli that need no instrument: JSON strings, the
// backup's name and folder, the serial names that point at a COM device.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Backup.h"
#include "Json.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Ports.h"
#include "Link.h"

namespace fs = std::filesystem;

namespace {

// Each test calls the tool's own functions in this process and compares the text, path or report
// they return; no child process is started. The JSON and name tests are tables of input and
// expected output. The backup folder tests steer the code through environment variables, so they
// share a fixture that saves the old values and restores them. The port test builds its own device
// and links, surveys them and then looks at the terminal's settings.
TEST(Json, EscapesWhatJsonRequires) {
  // The explicit length 9 keeps the NUL inside the string; a plain literal would end at "nul".
  // Valid UTF-8 passes unescaped, while a lead byte cut off at the end and a stray continuation
  // byte become one U+FFFD each.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a \"quote\" and \\", "\"a \\\"quote\\\" and \\\\\""},
      {"line\nend\r\ttab", "\"line\\nend\\r\\ttab\""},
      {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
      {"M\u00FCller \u20AC \u2713", "\"M\u00FCller \u20AC \u2713\""},
      {"cut \xC3", "\"cut \uFFFD\""},
      {"stray \x9A byte", "\"stray \uFFFD byte\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << text;
  // Members come out in the order they were added, and an empty string stays an element of its
  // array.
  EXPECT_EQ(JsonObject().Add("port", 2).Add("ok", true).Add("lines", std::vector<std::string>{"a", ""}).Text(),
            "{\"port\":2,\"ok\":true,\"lines\":[\"a\",\"\"]}");
}

TEST(Backup, NameIsSafeForAnyIdentification) {
  // A run of unsuitable characters becomes one underscore, as " / " does in the third case, and at
  // the ends it is dropped. If nothing is left the name is "instrument"; a long one is cut to 48
  // characters.
  const std::pair<std::string, std::string> cases[] = {
      {"Kalmitron V4.10\r", "Kalmitron_V4.10"},
      {"../../etc/passwd", "etc_passwd"},
      {"VR_3150 / S/N 0042", "VR_3150_S_N_0042"},
      {"\xFF\xFFKVA-7 \x84", "KVA-7"},
      {"", "instrument"},
      {"...", "instrument"},
      {std::string(80, 'x'), std::string(48, 'x')},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(SafeFileNamePart(id), name) << id;
}

class BackupFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are copied into strings, because a later setenv may invalidate what getenv
    // returned.
    for (const char* v : {"XDG_DATA_HOME", "HOME"})
      if (const char* old = getenv(v)) saved_.emplace_back(v, old);
  }
  void TearDown() override {
    // A variable that was unset before the test has no entry in saved_, so the loop alone would
    // leave the test's value behind.
    unsetenv("XDG_DATA_HOME");
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  sim::TempDir dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(BackupFolderTest, KeepsEveryBackupUnderItsOwnName) {
  setenv("XDG_DATA_HOME", dir_.Path().c_str(), 1);
  LineBuffer lines{};
  lines[0] = 'A';
  // One fixed time and one identification make both backups want the same name, which forces the
  // numbered second one.
  const std::time_t when = 1700000000;
  const BackupResult first = KeepBackup(lines, "Kalmitron V4.10", when);
  lines[0] = 'B';
  const BackupResult second = KeepBackup(lines, "Kalmitron V4.10", when);
  ASSERT_TRUE(first.error.empty()) << first.error;
  ASSERT_TRUE(second.error.empty()) << second.error;
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(fs::path(first.path).parent_path(), fs::path(dir_.Path()) / "linewright" / "backups");
  // Cutting the first name's stem off the second name leaves the suffix: "x.txt" and "x-2.txt"
  // give "-2.txt".
  EXPECT_EQ(fs::path(second.path).filename().string().substr(fs::path(first.path).stem().string().size()), "-2.txt");
  EXPECT_EQ(fs::file_size(first.path), LineBufferSize);
}

TEST_F(BackupFolderTest, FollowsTheDataHomeOrTheHomeFolder) {
  setenv("HOME", dir_.Path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(BackupFolder(), dir_.Path() + "/.local/share/linewright/backups");
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(BackupFolder(), dir_.Path() + "/.local/share/linewright/backups");
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(BackupFolder(), "/srv/data/linewright/backups");
}

TEST_F(BackupFolderTest, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
  // A regular file as the data home makes creating a folder below it fail even for root, whom
  // permission bits would not stop.
  const std::string blocker = dir_.Path() + "/file";
  std::ofstream(blocker) << "not a folder";
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  const BackupResult kept = KeepBackup(LineBuffer{}, "Kalmitron");
  EXPECT_TRUE(kept.path.empty());
  EXPECT_NE(kept.error.find("cannot create the backup folder " + blocker + "/linewright/backups"), std::string::npos)
      << kept.error;
}

TEST(Ports, ShowsTheStableNamesOfAComDeviceAndOpensNothing) {
  sim::TempDir dir;
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string byId = dir.Path() + "/by-id";
  fs::create_directories(byId);
  fs::create_symlink(name, byId + "/usb-Maker_Serial_A1-if00-port0");
  // This link leads to another device, so the survey must leave it out: names are chosen by their
  // target.
  fs::create_symlink("/dev/null", byId + "/usb-Other-if00-port0");
  setenv("LINEWRIGHT_COM2", name, 1);
  setenv("LINEWRIGHT_COM1", (dir.Path() + "/none").c_str(), 1);
  setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
  ResetLink();

  const PortReport report = SurveyPorts(byId);
  // The checks below index the list, so a short one has to end the test here. Entry 0 is COM1,
  // entry 1 is COM2.
  ASSERT_GE(report.com.size(), 8u);
  EXPECT_FALSE(report.com[0].exists);
  EXPECT_TRUE(report.com[1].exists);
  EXPECT_TRUE(report.com[1].accessible);
  EXPECT_TRUE(report.com[1].scanned);
  EXPECT_FALSE(report.com[2].scanned);
  EXPECT_EQ(report.com[1].byId, std::vector<std::string>{byId + "/usb-Maker_Serial_A1-if00-port0"});
  EXPECT_NE(PortReportText(report).find("COM2: " + std::string(name) + "  exists, may be opened\n  " + byId),
            std::string::npos)
      << PortReportText(report);

  // Its line settings are as the pseudo-terminal had them: nobody opened it.
  termios before{}, after{};
  tcgetattr(slave, &before);
  SurveyPorts(byId);
  tcgetattr(slave, &after);
  // The local flags include ECHO and ICANON, which switching a terminal to raw mode clears.
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  // The environment belongs to the whole process, so later tests would otherwise see these
  // settings.
  for (const char* v : {"LINEWRIGHT_COM1", "LINEWRIGHT_COM2", "HIDBRIDGE_VIRTUAL_DIR"}) unsetenv(v);
  close(master);
  close(slave);
}

}  // namespace
