// The diagnostics log and the word order of the link state.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LinkState.h"

namespace {

// Checks which log levels reach which listener, and the byte order of a 16-bit word. The tests
// hook lambdas into the globals StatusSink and LogObserver, call Log and compare what arrived; the
// last one flips SwapWords around calls of WordOrder. These globals outlive a single test, so the
// fixture calls ResetLinkState before and after each.
class LinkStateLog : public ::testing::Test {
 protected:
  void SetUp() override { ResetLinkState(); }
  void TearDown() override { ResetLinkState(); }
};

TEST_F(LinkStateLog, OnlyLevelZeroReachesTheStatusLine) {
  std::vector<std::string> status;
  StatusSink = [&](const std::string& text) { status.push_back(text); };
  Log(0, "Port: %d; IDString: %s", 2, "TESSA 6");
  Log(1, "error %d", 1);
  Log(2, "progress");
  Log(3, "COM details");
  // Ends the test on a wrong count, since status[0] below would read outside an empty vector.
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0], "Port: 2; IDString: TESSA 6");
}

TEST_F(LinkStateLog, ObserverSeesEveryLevelWithItsText) {
  std::vector<std::pair<int32_t, std::string>> lines;
  LogObserver = [&](int32_t level, const std::string& text) { lines.emplace_back(level, text); };
  const std::string longText(5000, 'x');  // far beyond any fixed buffer
  Log(3, "%s|%d", longText.c_str(), 7);
  Log(0, "%s", "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, 3);
  EXPECT_EQ(lines[0].second, longText + "|7");
  EXPECT_EQ(lines[1].first, 0);
  EXPECT_EQ(lines[1].second, "");
}

TEST_F(LinkStateLog, NothingRegisteredDropsEverything) {
  Log(0, "status %s", "nobody hears");  // must simply return
  Log(1, "error");
  SUCCEED();
}

TEST_F(LinkStateLog, WordOrderSwapsUnlessTheInstrumentSendsLowByteFirst) {
  const uint16_t values[] = {0x0000, 0x1234, 0xFF00, 0x00FF, 0xABCD, 0xFFFF};
  for (uint16_t v : values) {
    SwapWords = false;
    // The shift is done in int: 0x1234 gives 0x123400 | 0x12 = 0x123412, and the cast cuts that to
    // 0x3412.
    EXPECT_EQ(WordOrder(v), static_cast<uint16_t>((v << 8) | (v >> 8))) << v;
    EXPECT_EQ(WordOrder(WordOrder(v)), v);
    SwapWords = true;
    EXPECT_EQ(WordOrder(v), v) << v;
  }
}

}  // namespace
