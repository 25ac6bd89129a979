// The address file without a window: the raw 192-byte image both ways, short
// and empty files, files that are no regular ones, files the user may only
// read, and the error texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <numeric>
#include <set>

#include "AddressFile.h"
#include "Backup.h"
#include "WholeFile.h"
#include "Unprivileged.h"

namespace {

class AddressFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lw-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::iota(lines_.begin(), lines_.end(), uint8_t{1});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return dir_ + "/" + name; }
  void WriteBytes(const std::string& path, size_t n, uint8_t fill) {
    std::ofstream(path, std::ios::binary) << std::string(n, static_cast<char>(fill));
  }

  std::string dir_;
  LineBuffer lines_{};
};

TEST_F(AddressFile, SaveThenLoadGivesTheSameBytes) {
  const std::string path = File("adress.txt");
  ASSERT_EQ(SaveAddressFile(path, lines_), "");
  EXPECT_EQ(std::filesystem::file_size(path), 192u);
  LineBuffer loaded{};
  ASSERT_EQ(LoadAddressFile(path, loaded), "");
  EXPECT_EQ(loaded, lines_);
  // Saving over a longer file empties it first.
  WriteBytes(path, 500, 'x');
  ASSERT_EQ(SaveAddressFile(path, lines_), "");
  EXPECT_EQ(std::filesystem::file_size(path), 192u);
}

// What "Load from FILE" makes of each kind of file: regular files give their
// first bytes, everything else is refused at once, the buffer unchanged.
struct LoadCase {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // the path to load
  size_t replaced;      // leading bytes that come from the file
  const char* error;    // start of the error text; nullptr: loaded
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::string Regular(const std::string& dir, size_t size) {
  const std::string path = dir + "/" + std::to_string(size) + ".txt";
  std::ofstream(path, std::ios::binary) << std::string(size, '\xEE');
  return path;
}

const LoadCase LoadCases[] = {
    {"empty", [](const std::string& d) { return Regular(d, 0); }, 0, nullptr},
    {"bytes191", [](const std::string& d) { return Regular(d, 191); }, 191, nullptr},
    {"bytes192", [](const std::string& d) { return Regular(d, 192); }, 192, nullptr},
    {"bytes193", [](const std::string& d) { return Regular(d, 193); }, 192, nullptr},
    {"named_pipe",
     [](const std::string& d) {
       const std::string path = d + "/pipe";
       EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
       return path;
     },
     0, "Dateizugriff verweigert: this is a named pipe, not a regular file"},
    {"folder", [](const std::string& d) { return d; }, 0, "Dateizugriff verweigert: this is a folder, not a regular file"},
    {"device", [](const std::string&) { return std::string("/dev/zero"); }, 0,
     "Dateizugriff verweigert: this is a device, not a regular file"},
    {"unreadable",
     [](const std::string& d) {
       const std::string path = Regular(d, 192);
       chmod(path.c_str(), 0);
       return path;
     },
     0, "Dateizugriff verweigert: "},
    {"missing", [](const std::string& d) { return d + "/absent.txt"; }, 0, "E/A-Fehler 2: "},
    {"in_a_missing_folder", [](const std::string& d) { return d + "/missing/adress.txt"; }, 0, "E/A-Fehler 2: "},
};

class LoadKinds : public AddressFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadKinds, TakeRegularFilesOnlyAndNeverWait) {
  const LoadCase& c = GetParam();
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // an unprivileged user may look in
  const std::string path = c.make(dir_);
  LineBuffer buffer = lines_;
  std::string error;
  if (std::string(c.name) == "unreadable") {
    // Root may read every file: the load runs as the unprivileged user.
    error = RunUnprivileged([&] {
      const std::string text = LoadAddressFile(path, buffer);
      return text.empty() ? "loaded" : text;
    });
  } else {
    // A named pipe opened to be read waits for a writer: the load runs on a
    // thread of its own, so that a wait fails the test instead of hanging it.
    auto load = std::async(std::launch::async, [&] { return LoadAddressFile(path, buffer); });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the load waits";
      close(open(path.c_str(), O_WRONLY | O_NONBLOCK));  // a writer comes and goes: the load ends
    }
    error = load.get();
  }
  if (c.error) {
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_GT(error.size(), std::strlen("Dateizugriff verweigert: ")) << "the cause in words: " << error;
  } else {
    EXPECT_EQ(error, "");
  }
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], i < c.replaced ? 0xEE : lines_[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, LoadKinds, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressFile, AReadOnlyFileLoads) {
  const std::string path = File("readonly.txt");
  WriteBytes(path, 192, 'r');
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  LineBuffer buffer{};
  EXPECT_EQ(LoadAddressFile(path, buffer), "");
  EXPECT_EQ(buffer[191], 'r');
}

// The framework's text, then the system's words for the cause.
std::string Cause(int error) { return ": " + std::string(std::strerror(error)); }

TEST_F(AddressFile, ErrorTextsGiveTheFrameworkTextAndTheCause) {
  EXPECT_EQ(SaveAddressFile(File("missing/adress.txt"), lines_), "E/A-Fehler 2" + Cause(ENOENT));
  EXPECT_EQ(AddressFileErrorText(EACCES), "Dateizugriff verweigert" + Cause(EACCES));
  EXPECT_EQ(AddressFileErrorText(EPERM), "Dateizugriff verweigert" + Cause(EPERM));
}

// --- the file rules over the kinds of target ------------------------------------------
//
// Every file the program writes goes through WriteWhole (the address file:
// replaces its target) or WriteNew (backups and unsaved lines: never
// replaces). For each kind of thing a path may name: what each does, that a
// file that was there stays as it was when the write fails, that no
// temporary file is left behind, and that neither ever waits.

constexpr const char* TargetName = "target";  // WriteNew's stem; the target is "target.txt"
constexpr const char* OldContent = "the file that was there";

struct TargetCase {
  const char* name;
  // Puts the target in place below the folder and gives the path to write;
  // "" skips the case, with the reason in *skip.
  std::function<std::string(const std::string& dir, std::string* skip)> make;
  const char* saveError;  // how WriteWhole's error begins; nullptr: the target holds the lines afterwards
  const char* newError;   // how WriteNew's error begins; nullptr: kept
  const char* newName;    // the name WriteNew gives the file when it is kept
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

std::string Target(const std::string& dir) { return dir + "/" + TargetName + ".txt"; }

// A tmpfs of 64 KiB mounted on the folder, filled to the last byte, with the
// target in it. Only root may mount one.
std::string FullDisk(const std::string& dir, std::string* skip) {
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
    *skip = std::string("a full disk needs a small tmpfs, which only root may mount: ") + std::strerror(errno);
    return "";
  }
  std::ofstream(Target(dir), std::ios::binary) << OldContent;
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
  return Target(dir);
}

const TargetCase TargetCases[] = {
    {"regular_file",
     [](const std::string& d, std::string*) {
       std::ofstream(Target(d), std::ios::binary) << OldContent;
       return Target(d);
     },
     nullptr, nullptr, "target-2.txt"},
    {"no_file_yet", [](const std::string& d, std::string*) { return Target(d); }, nullptr, nullptr, "target.txt"},
    {"missing_folder", [](const std::string& d, std::string*) { return d + "/missing/" + TargetName + ".txt"; },
     "E/A-Fehler 2: ", "E/A-Fehler 2: ", nullptr},
    {"named_pipe",
     [](const std::string& d, std::string*) {
       EXPECT_EQ(mkfifo(Target(d).c_str(), 0666), 0);
       return Target(d);
     },
     "Dateizugriff verweigert: this is a named pipe, not a regular file", nullptr, "target-2.txt"},
    {"device",
     [](const std::string& d, std::string*) {
       std::filesystem::create_symlink("/dev/null", Target(d));
       return Target(d);
     },
     "Dateizugriff verweigert: this is a device, not a regular file", nullptr, "target-2.txt"},
    {"terminal",
     [](const std::string& d, std::string*) {
       // A pseudo-terminal nobody reads: a write to it could wait.
       static int master = ::posix_openpt(O_RDWR | O_NOCTTY);
       EXPECT_GE(master, 0);
       ::grantpt(master);
       ::unlockpt(master);
       std::filesystem::create_symlink(::ptsname(master), Target(d));
       return Target(d);
     },
     "Dateizugriff verweigert: this is a device, not a regular file", nullptr, "target-2.txt"},
    {"folder",
     [](const std::string& d, std::string*) {
       std::filesystem::create_directory(Target(d));
       return Target(d);
     },
     "Dateizugriff verweigert: this is a folder, not a regular file", nullptr, "target-2.txt"},
    {"full_disk", FullDisk, "E/A-Fehler 28: No space left on device, while writing",
     "E/A-Fehler 28: No space left on device, while writing", nullptr},
};

class TargetKinds : public AddressFile, public ::testing::WithParamInterface<TargetCase> {
 protected:
  void TearDown() override {
    ::umount2(dir_.c_str(), MNT_DETACH);  // the full disk's tmpfs, when there is one
    AddressFile::TearDown();
  }
  // The names in the folder, the filler of the full disk left out.
  std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.path().filename() != "filler") names.insert(entry.path().filename().string());
    return names;
  }
  // Runs the write on a thread of its own, so that a wait fails the test
  // instead of hanging it.
  template <typename Write>
  auto Bounded(Write write) {
    auto done = std::async(std::launch::async, write);
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the write waits";
      std::_Exit(1);
    }
    return done.get();
  }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string Lines() const { return {lines_.begin(), lines_.end()}; }
};

TEST_P(TargetKinds, WriteWholeReplacesRegularFilesOnlyAndLeavesThemAsTheyWereOnFailure) {
  const TargetCase& c = GetParam();
  std::string skip;
  const std::string path = c.make(dir_, &skip);
  if (path.empty()) GTEST_SKIP() << skip;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::set<std::string> before = Names(folder);
  const bool wasRegular = std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
  const std::string old = wasRegular ? Content(path) : "";

  const std::string error = Bounded([&] { return SaveAddressFile(path, lines_); });
  if (!c.saveError) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(Content(path), Lines());
  } else {
    EXPECT_EQ(error.rfind(c.saveError, 0), 0u) << error;
    if (wasRegular) EXPECT_EQ(Content(path), old) << "the file that was there changed";
  }
  std::set<std::string> expected = before;
  if (!c.saveError) expected.insert(std::filesystem::path(path).filename().string());
  EXPECT_EQ(Names(folder), expected) << "a temporary file was left behind, or a file went";
}

TEST_P(TargetKinds, WriteNewNeverReplacesAndLeavesNoFileOnFailure) {
  const TargetCase& c = GetParam();
  std::string skip;
  const std::string path = c.make(dir_, &skip);
  if (path.empty()) GTEST_SKIP() << skip;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::set<std::string> before = Names(folder);
  const bool wasRegular = std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
  const std::string old = wasRegular ? Content(path) : "";

  const NewFile kept = Bounded([&] { return WriteNew(folder, TargetName, ".txt", lines_.data(), lines_.size()); });
  std::set<std::string> expected = before;
  if (!c.newError) {
    EXPECT_EQ(kept.error, "");
    EXPECT_EQ(kept.path, folder + "/" + c.newName);
    EXPECT_EQ(Content(kept.path), Lines());
    expected.insert(c.newName);
  } else {
    EXPECT_EQ(kept.error.rfind(c.newError, 0), 0u) << kept.error;
    EXPECT_EQ(kept.path, "");
  }
  if (wasRegular) EXPECT_EQ(Content(path), old) << "the file that was there changed";
  EXPECT_EQ(Names(folder), expected) << "a temporary or an empty file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, TargetKinds, ::testing::ValuesIn(TargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressFile, ABackupOfTwoProgramsInTheSameSecondTakesEachItsOwnName) {
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  constexpr int Programs = 6, Backups = 10;
  const std::time_t when = 1700000000;  // one second for all of them
  std::vector<pid_t> children;
  for (int p = 0; p < Programs; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      LineBuffer lines{};
      for (int b = 0; b < Backups; ++b) {
        lines.fill(static_cast<uint8_t>('A' + p));
        lines[1] = static_cast<uint8_t>('0' + b);
        if (!KeepBackup(lines, "Kalmitron V4.10", when).error.empty()) std::_Exit(1);
      }
      std::_Exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  unsetenv("XDG_DATA_HOME");
  // Every backup is there, under a name of its own, whole.
  std::set<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/linewright/backups")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), LineBufferSize) << entry.path();
    held.insert(bytes.substr(0, 2));
  }
  EXPECT_EQ(held.size(), static_cast<size_t>(Programs * Backups));
}

TEST_F(AddressFile, ARefusedAccessIsSaidSo) {
  const std::string locked = File("locked");
  std::filesystem::create_directory(locked);
  // Only the folder itself refuses: the one above it lets anyone through.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
  EXPECT_EQ(RunUnprivileged([&] { return SaveAddressFile(locked + "/adress.txt", lines_); }),
            "Dateizugriff verweigert" + Cause(EACCES));
  chmod(locked.c_str(), 0700);
}

}  // namespace
