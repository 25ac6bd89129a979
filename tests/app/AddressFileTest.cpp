// The address file without a window: the raw 192-byte image both ways, short
// and empty files, files the user may only read, and the error texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST_F(AddressFile, ShortEmptyAndLongFilesReplaceOnlyWhatTheyHave) {
  struct Case {
    size_t size;
    size_t replaced;
  };
  for (const Case c : {Case{100, 100}, Case{0, 0}, Case{300, 192}}) {
    SCOPED_TRACE(c.size);
    const std::string path = File("f");
    WriteBytes(path, c.size, 0xEE);
    LineBuffer buffer = lines_;
    ASSERT_EQ(LoadAddressFile(path, buffer), "");
    for (size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], i < c.replaced ? 0xEE : lines_[i]) << "byte " << i;
  }
}

TEST_F(AddressFile, AReadOnlyFileLoads) {
  const std::string path = File("readonly.txt");
  WriteBytes(path, 192, 'r');
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  LineBuffer buffer{};
  EXPECT_EQ(LoadAddressFile(path, buffer), "");
  EXPECT_EQ(buffer[191], 'r');
}

TEST_F(AddressFile, ErrorsGiveTheFrameworkTextsAndChangeNothing) {
  LineBuffer buffer = lines_;
  EXPECT_EQ(LoadAddressFile(File("missing/adress.txt"), buffer), "E/A-Fehler 2");
  EXPECT_EQ(LoadAddressFile(File("absent.txt"), buffer), "E/A-Fehler 2");
  EXPECT_EQ(buffer, lines_);
  EXPECT_EQ(SaveAddressFile(File("missing/adress.txt"), lines_), "E/A-Fehler 2");
  EXPECT_EQ(SaveAddressFile(dir_, lines_), "E/A-Fehler 21");  // a folder
  EXPECT_EQ(SaveAddressFile("/dev/full", lines_), "E/A-Fehler 28");  // disk full
  EXPECT_EQ(AddressFileErrorText(EACCES), "Dateizugriff verweigert");
  EXPECT_EQ(AddressFileErrorText(EPERM), "Dateizugriff verweigert");
}

TEST_F(AddressFile, ARefusedAccessIsSaidSo) {
  const std::string locked = File("locked");
  std::filesystem::create_directory(locked);
  // Only the folder itself refuses: the one above it lets anyone through.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
  EXPECT_EQ(RunUnprivileged([&] { return SaveAddressFile(locked + "/adress.txt", lines_); }),
            "Dateizugriff verweigert");
  chmod(locked.c_str(), 0700);
}

}  // namespace
