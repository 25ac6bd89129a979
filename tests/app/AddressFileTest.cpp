// The address file without a window: the raw 192-byte image both ways, short
// and empty files, files that are no regular ones, files the user may only
// read, and the error texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>

#include "AddressFile.h"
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

TEST_F(AddressFile, SaveErrorsGiveTheFrameworkTextAndTheCause) {
  EXPECT_EQ(SaveAddressFile(File("missing/adress.txt"), lines_), "E/A-Fehler 2" + Cause(ENOENT));
  EXPECT_EQ(SaveAddressFile(dir_, lines_), "E/A-Fehler 21" + Cause(EISDIR));  // a folder
  EXPECT_EQ(SaveAddressFile("/dev/full", lines_), "E/A-Fehler 28" + Cause(ENOSPC));  // disk full
  EXPECT_EQ(AddressFileErrorText(EACCES), "Dateizugriff verweigert" + Cause(EACCES));
  EXPECT_EQ(AddressFileErrorText(EPERM), "Dateizugriff verweigert" + Cause(EPERM));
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
