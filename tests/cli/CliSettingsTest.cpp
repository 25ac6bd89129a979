// The settings file as the command-line tool finds it: one that
// LINEWRIGHT_CONFIG names but is not there is an error, one that is no
// regular file is passed over with a warning, and ports says which it read.
#include <gtest/gtest.h>

#include "CliFixture.h"
#include "IrregularFile.h"

namespace {

TEST(CliSettings, ANamedFileThatIsMissingIsAnErrorWithItsName) {
  for (const char* command : {"read", "ports"}) {
    CliFixture cli;
    cli.Start(6, sim::LinkKind::Com);
    const std::string missing = cli.Path("config/no-such.conf");
    cli.SetEnv("LINEWRIGHT_CONFIG", missing);
    const CliRun run = cli.Cli({command});
    EXPECT_EQ(run.status, 1) << command << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "the settings file " + missing + " named by LINEWRIGHT_CONFIG does not exist"))
        << run.err;
    EXPECT_EQ(run.out, "") << command;
  }
}

// Before, a named pipe or a terminal in its place kept the tool waiting for
// bytes, and a folder or a socket was silently no settings.
TEST(CliSettings, AFileThatIsNoRegularFileIsPassedOverWithAWarning) {
  for (IrregularKind kind : IrregularKinds) {
    SCOPED_TRACE(IrregularKindName(kind));
    CliFixture cli;
    cli.Start(6, sim::LinkKind::Com);
    IrregularFile file(kind, cli.Path("config/linewright.conf"));
    ASSERT_TRUE(file.Made());
    cli.SetEnv("LINEWRIGHT_CONFIG", file.Path());
    const CliRun run = cli.Cli({"read"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "warning: the settings file " + file.Path() + " is passed over: this is a " +
                                      IrregularKindName(kind) + ", not a regular file"))
        << run.err;
    EXPECT_TRUE(Contains(run.out, "Line 1 type 6")) << run.out;
  }
}

TEST(CliSettings, PortsSaysWhichFileItReadOrWhereItLooked) {
  CliFixture cli;
  const CliRun read = cli.Cli({"ports"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out.substr(0, read.out.find('\n')), "Settings file: " + cli.Path("linewright.conf"));

  const CliRun json = cli.Cli({"--json", "ports"});
  EXPECT_TRUE(Contains(json.out, "\"settings_file\":{\"path\":" + Quoted(cli.Path("linewright.conf")) + ",\"read\":true}"))
      << json.out;

  cli.SetEnv("LINEWRIGHT_CONFIG", "");
  const CliRun none = cli.Cli({"ports"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out.substr(0, none.out.find('\n')),
            "Settings file: none found; looked for " + cli.Path("config") + "/linewright/linewright.conf");
}

}  // namespace
