// What write takes from files: --from an address file of 192 bytes (any size
// with --any-size, as "Load from FILE" takes it), --lines-from a UTF-8 text
// of one line per address line.
#include <gtest/gtest.h>

#include "AddressFile.h"
#include "AddressLines.h"
#include "CliFixture.h"
#include "Windows1252.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Before, a three-line text file was written into the instrument, line feeds and all.
TEST(CliWriteFiles, FromRefusesAFileThatIsNoAddressFileAndSaysHowToMakeOne) {
  const std::string threeLines = "M\xC3\xBCller Service\nTel. 0800 123\nS/N 42\n";
  for (const std::string& bytes : {std::string(), threeLines, std::string(191, 'x'), std::string(193, 'x')}) {
    CliFixture cli;
    cli.Start(6, sim::LinkKind::Com).SetLine(0, "Kept");
    WriteFile(cli.Path("lines.txt"), bytes);
    const CliRun run = cli.Cli({"write", "--from", cli.Path("lines.txt")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, cli.Path("lines.txt") + " holds " + std::to_string(bytes.size()) +
                                      " bytes, not an address file"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "linewright-cli read --out FILE")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Save to FILE")) << run.err;
    EXPECT_EQ(cli.Instrument().Line(0), "Kept");
    EXPECT_TRUE(cli.Backups().empty());
  }
}

TEST(CliWriteFiles, AnySizeLoadsTheFileAsLoadFromFileDoes) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  WriteFile(cli.Path("short.bin"), std::string("Short file\0Line two", 19));
  const CliRun run = cli.Cli({"write", "--from", cli.Path("short.bin"), "--any-size"});
  ASSERT_EQ(run.status, 0) << run.err;
  // What the window's Load from FILE makes of the same file over the lines read.
  LineBuffer expected{};
  for (int k = 0; k < LineCount; ++k) StoreSlotText(expected, k, 24, "Line " + std::to_string(k + 1) + " type 6");
  ASSERT_EQ(LoadAddressFile(cli.Path("short.bin"), expected), "");
  for (int k = 0; k < LineCount; ++k) EXPECT_EQ(cli.Instrument().Line(k), SlotText(expected, k, 24)) << k;

  const CliRun alone = cli.Cli({"write", "--any-size"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(Contains(alone.err, "--any-size goes with --from FILE")) << alone.err;
}

TEST(CliWriteFiles, LinesFromTakesOneUtf8LinePerAddressLineAsTyped) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  // A byte order mark, CR LF and LF line ends, an empty line, no end after the last.
  WriteFile(cli.Path("address.txt"), "\xEF\xBB\xBFM\xC3\xBCller Service\r\nTel. 0800 123\n\nS/N 42");
  const CliRun run = cli.Cli({"write", "--lines-from", cli.Path("address.txt"), "--line", "2=Fax 0800 124"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(cli.Instrument().Line(0), ToStoredForm("M\xFCller Service", 6));  // ü in the instrument's code page
  EXPECT_EQ(cli.Instrument().Line(1), "Fax 0800 124");                        // --line comes after the file
  EXPECT_EQ(cli.Instrument().Line(2), "");
  EXPECT_EQ(cli.Instrument().Line(3), "S/N 42");
  EXPECT_EQ(cli.Instrument().Line(4), "Line 5 type 6");  // lines the file does not reach stay
}

TEST(CliWriteFiles, LinesFromWithMoreLinesThanTheModelKeepsIsAnError) {
  struct Case {
    int type;
    int lines;
    const char* message;
  } cases[] = {
      {4, 4, "holds 4 lines; this instrument keeps 3; nothing was written"},
      {6, 9, "holds 9 lines; an instrument keeps at most 8"},
  };
  for (const Case& c : cases) {
    CliFixture cli;
    cli.Start(c.type, sim::LinkKind::Com);
    const std::string before = cli.Instrument().Line(0);
    std::string text;
    for (int k = 1; k <= c.lines; ++k) text += "Line " + std::to_string(k) + "\n";
    WriteFile(cli.Path("address.txt"), text);
    const CliRun run = cli.Cli({"write", "--lines-from", cli.Path("address.txt")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, cli.Path("address.txt") + " " + c.message)) << run.err;
    EXPECT_EQ(cli.Instrument().Line(0), before);
    EXPECT_TRUE(cli.Backups().empty());
  }
}

}  // namespace
