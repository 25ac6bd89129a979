// The journal of writes without an instrument: the entry's line, members in
// their order; whole lines when several programs append at once; a journal
// that cannot be written is a warning that names it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "Journal.h"
#include "Windows1252.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "linewright-journal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    ResetJournal();
  }
  void TearDown() override {
    if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    fs::remove_all(folder_);
    ResetJournal();
  }
  std::vector<std::string> FileLines() const {
    std::ifstream in(JournalPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string folder_;
  std::optional<std::string> saved_;
};

JournalEntry Sample() {
  JournalEntry e;
  e.time = sys_days(year(2026) / 12 / 21) + hours(4) + minutes(15) + seconds(40) + milliseconds(123);
  e.user = "anna";
  e.port = 2;
  e.type = 6;
  e.identification = JournalIdentification("Kalmitron V4.10\r\n");
  e.before = {"M\u00FCller", ""};
  e.after = {"Service \"Nord\"", "Tel. 1"};
  return e;
}

TEST_F(JournalTest, EntryIsOneLineWithTheMembersInOrder) {
  JournalEntry ok = Sample();
  ok.backup = "/data/backups/Kalmitron_V4.10_2026-12-21_05-15-40.txt";
  EXPECT_EQ(JournalLine(ok),
            "{\"time\":\"2026-12-21T04:15:40.123Z\",\"program\":\"linewright\",\"user\":\"anna\",\"port\":2,"
            "\"type\":6,\"identification\":\"Kalmitron V4.10\",\"before\":[\"M\u00FCller\",\"\"],"
            "\"after\":[\"Service \\\"Nord\\\"\",\"Tel. 1\"],"
            "\"backup\":\"/data/backups/Kalmitron_V4.10_2026-12-21_05-15-40.txt\",\"result\":\"ok\"}\n");

  // A verify error names its line and cause; no backup is null; the
  // program that journals is the one that said so.
  JournalProgram = "linewright-cli";
  JournalEntry differs = Sample();
  differs.port = 0;
  differs.result = ResultVerifyError;
  differs.line = 3;
  differs.error = "line 3 differs";
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(JournalLine(differs));
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "program", "user", "port", "type", "identification", "before",
                                            "after", "backup", "result", "line", "error"}));
  EXPECT_EQ(j["program"], "linewright-cli");
  EXPECT_EQ(j["port"], 0);
  EXPECT_TRUE(j["backup"].is_null());
  EXPECT_EQ(j["result"], "verify error");
  EXPECT_EQ(j["line"], 3);

  // Without a user given, the login name.
  EXPECT_FALSE(LoginName().empty());
  JournalEntry anyone = Sample();
  anyone.user.clear();
  EXPECT_EQ(nlohmann::json::parse(JournalLine(anyone))["user"], LoginName());
}

TEST_F(JournalTest, TimesAreUtcWithMilliseconds) {
  const std::pair<sys_time<milliseconds>, std::string> cases[] = {
      {sys_days(year(2026) / 12 / 21) + milliseconds(0), "2026-12-21T00:00:00.000Z"},
      {sys_days(year(2024) / 2 / 29) + hours(23) + minutes(59) + seconds(59) + milliseconds(999),
       "2024-02-29T23:59:59.999Z"},
      {sys_days(year(1970) / 1 / 1) + milliseconds(7), "1970-01-01T00:00:00.007Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(JournalTime(time), text);
}

TEST_F(JournalTest, LinesInDisplayFormEightOrThreeOrNone) {
  LineBuffer lines{};
  StoreSlotText(lines, 0, 24, ToStoredForm(Utf8ToCp1252("M\u00FCller"), 6));
  StoreSlotText(lines, 7, 24, "last");
  const std::vector<std::string> eight = JournalLines(lines, 192, 24, 6);
  ASSERT_EQ(eight.size(), 8u);
  EXPECT_EQ(eight[0], "M\u00FCller");
  EXPECT_EQ(eight[7], "last");
  EXPECT_EQ(JournalLines(lines, 63, 21, 4).size(), 3u);
  EXPECT_TRUE(JournalLines(lines, 0, 0, 1).empty());
}

TEST_F(JournalTest, ProgramsAppendingAtOnceNeverSplitALine) {
  // Four processes append long entries at once; every line must come out whole.
  constexpr int Writers = 4, Entries = 200;
  JournalEntry big = Sample();
  big.after.assign(8, std::string(23, 'x'));
  big.error = std::string(3000, 'e');  // larger than a pipe's atomic write
  std::vector<pid_t> children;
  for (int w = 0; w < Writers; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      JournalEntry mine = big;
      mine.port = w;
      int failures = 0;
      for (int i = 0; i < Entries; ++i) failures += !AppendToJournal(mine).empty();
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(Writers * Entries));
  std::vector<int> perWriter(Writers, 0);
  for (const std::string& line : lines) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line.substr(0, 80);
    EXPECT_EQ(j["error"].get<std::string>().size(), 3000u);
    ++perWriter.at(j["port"].get<int>());
  }
  for (int n : perWriter) EXPECT_EQ(n, Entries);
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenIsAWarningNamingIt) {
  // The data folder is a file: neither the folder nor the journal can be made.
  std::ofstream(folder_ + "/linewright") << "not a folder";
  const std::string warning = AppendToJournal(Sample());
  EXPECT_FALSE(warning.empty());
  EXPECT_NE(warning.find(JournalPath()), std::string::npos) << warning;
  EXPECT_EQ(JournalWarning, warning);

  // The journal's place taken by a folder, and by a pipe that nobody reads:
  // a warning at once, never a wait.
  fs::remove(folder_ + "/linewright");
  fs::create_directories(JournalPath());
  EXPECT_NE(AppendToJournal(Sample()), "");
  fs::remove(JournalPath());
  ASSERT_EQ(mkfifo(JournalPath().c_str(), 0600), 0);
  EXPECT_NE(AppendToJournal(Sample()), "");
  fs::remove(JournalPath());

  // Once it can be written again the warning is gone.
  EXPECT_EQ(AppendToJournal(Sample()), "");
  EXPECT_EQ(JournalWarning, "");
  EXPECT_EQ(FileLines().size(), 1u);
}

}  // namespace
