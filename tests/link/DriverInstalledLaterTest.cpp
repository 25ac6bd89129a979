// The vendor's adapter driver library installed while the program runs: it
// is missing at the first attempt, so the kernel's driver serves the
// adapter, and it is taken at the next attempt, before the kernel's driver.
// LD_LIBRARY_PATH names an empty folder, into which the test puts the fake
// driver between the two attempts. The folder is made by the build: the
// loader never looks again into a search folder that was missing when the
// process started.
#include <gtest/gtest.h>

#include "D2xx.h"
#include "KernelAdapterTree.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkOpen.h"
#include "LinkTestSupport.h"
#include "Transport.h"

namespace {

// The instrument's trace after it was asked for its identification once.
constexpr const char* AskedOnce = "-> 56 00 <- 4B 61 6C 6D 69 74 72 6F 6E 20 56 34 2E 31 30 0D 0A";

TEST(AdapterDriver, MissingAtTheFirstAttemptIsTakenAtTheNext) {
  const std::filesystem::path folder = LATE_DRIVER_DIR;
  const std::filesystem::path installed = folder / d2xx::LibraryName;
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  std::filesystem::remove(installed);
  ResetLink();
  LinkStartup();
  ReplyTimeout = 200;

  TempDir dir;
  setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
  setenv("HIDBRIDGE_VIRTUAL_DIR", dir.path().c_str(), 1);
  // One instrument on an adapter that the kernel's driver holds, one behind
  // the vendor's driver.
  sim::Options options;
  sim::Instrument onKernel(options), onLibrary(options);
  sim::TempDir ttyDir, socketDir;
  auto tty = sim::Serve(onKernel, sim::LinkKind::Com, ttyDir.Path());
  auto socket = sim::Serve(onLibrary, sim::LinkKind::D2xx, socketDir.Path());
  KernelAdapterTree tree(dir.path() / "root");
  tree.Add("ttyUSB0", tty->Path(), "GAC-USB");
  setenv("LINEWRIGHT_SYSROOT", tree.Root().c_str(), 1);
  setenv("FAKE_FTD2XX_DIR", socketDir.Path().c_str(), 1);

  // Each attempt asks its instrument, which counts what it was asked.
  const auto ask = [] {
    EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
    uint8_t answer[32];
    return ReceiveCount(answer, sizeof answer) > 0;
  };
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(d2xx::Bound, d2xx::Backend::KernelDriver);
  EXPECT_TRUE(ask());
  CloseLink();

  std::filesystem::create_symlink(FAKE_DRIVER_PATH, installed);
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(d2xx::Bound, d2xx::Backend::Library);
  EXPECT_TRUE(ask());
  CloseLink();
  // Asked once each.
  EXPECT_EQ(sim::RenderTrace(onKernel.Trace()), AskedOnce);
  EXPECT_EQ(sim::RenderTrace(onLibrary.Trace()), AskedOnce);

  LinkShutdown();
  std::filesystem::remove(installed);
}

// The vendor's library cannot take an adapter that the kernel's driver
// holds: when it lists none, or opens none of those it lists, port 0 takes
// the kernel's ttys as well, and the library is bound again afterwards.
struct LibraryGivesNothing {
  const char* name;
  bool listsOne;       // the library lists an adapter of its own
  const char* fail;    // FAKE_FTD2XX_FAIL: its calls that fail
  std::vector<std::string> reasons;
};

void PrintTo(const LibraryGivesNothing& c, std::ostream* os) { *os << c.name; }

class LibraryWithoutAdapter : public ::testing::TestWithParam<LibraryGivesNothing> {};

TEST_P(LibraryWithoutAdapter, PortZeroTakesTheKernelsTtys) {
  const std::filesystem::path folder = LATE_DRIVER_DIR;
  const std::filesystem::path installed = folder / d2xx::LibraryName;
  std::filesystem::remove(installed);
  std::filesystem::create_symlink(FAKE_DRIVER_PATH, installed);
  ResetLink();
  LinkStartup();
  ReplyTimeout = 200;

  TempDir dir;
  setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
  setenv("HIDBRIDGE_VIRTUAL_DIR", dir.path().c_str(), 1);
  sim::Options options;
  sim::Instrument onKernel(options), onLibrary(options);
  sim::TempDir ttyDir, socketDir;
  auto tty = sim::Serve(onKernel, sim::LinkKind::Com, ttyDir.Path());
  std::unique_ptr<sim::Link> socket;
  if (GetParam().listsOne) socket = sim::Serve(onLibrary, sim::LinkKind::D2xx, socketDir.Path());
  KernelAdapterTree tree(dir.path() / "root");
  tree.Add("ttyUSB0", tty->Path(), "GAC-USB");
  setenv("LINEWRIGHT_SYSROOT", tree.Root().c_str(), 1);
  setenv("FAKE_FTD2XX_DIR", socketDir.Path().c_str(), 1);
  setenv("FAKE_FTD2XX_FAIL", GetParam().fail, 1);

  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(d2xx::Bound, d2xx::Backend::KernelDriver);
  EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
  uint8_t answer[32];
  EXPECT_GT(ReceiveCount(answer, sizeof answer), 0u);
  EXPECT_EQ(LinkOpenReasons(), GetParam().reasons);
  CloseLink();
  EXPECT_EQ(sim::RenderTrace(onKernel.Trace()), AskedOnce);
  EXPECT_EQ(sim::RenderTrace(onLibrary.Trace()), "");
  // The next attempt asks the library first again.
  ASSERT_TRUE(d2xx::Load());
  EXPECT_EQ(d2xx::Bound, d2xx::Backend::Library);

  LinkShutdown();
  unsetenv("FAKE_FTD2XX_FAIL");
  std::filesystem::remove(installed);
}

INSTANTIATE_TEST_SUITE_P(
    AdapterDriver, LibraryWithoutAdapter,
    ::testing::Values(LibraryGivesNothing{"ListsNone", false, "", {}},
                      LibraryGivesNothing{"OpensNone",
                                          true,
                                          "FT_OpenEx",
                                          {"USB serial adapter \"GAC-USB\" did not open through libftd2xx.so "
                                           "(status 4)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
