// The diagnostics log and the word order of the link state.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LinkState.h"

namespace {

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

// A message nobody takes is not even formatted (%n would write the count of
// characters formatted so far), and nothing of it is kept for later.
TEST_F(LinkStateLog, NothingRegisteredDropsEverything) {
  int formatted = -1;
  Log(0, "status%n", &formatted);
  Log(1, "error%n", &formatted);
  EXPECT_EQ(formatted, -1);
  // A sink alone takes level 0 only; the other levels stay unformatted.
  std::vector<std::string> status;
  StatusSink = [&](const std::string& text) { status.push_back(text); };
  Log(2, "progress%n", &formatted);
  EXPECT_EQ(formatted, -1);
  Log(0, "now");
  EXPECT_EQ(status, std::vector<std::string>{"now"});
}

TEST_F(LinkStateLog, WordOrderSwapsUnlessTheInstrumentSendsLowByteFirst) {
  struct Case {
    uint16_t value, swapped;
  };
  const Case cases[] = {{0x0000, 0x0000}, {0x1234, 0x3412}, {0xFF00, 0x00FF}, {0x00FF, 0xFF00},
                        {0xABCD, 0xCDAB}, {0x0102, 0x0201}, {0xFFFF, 0xFFFF}};
  for (const Case& c : cases) {
    SwapWords = false;
    EXPECT_EQ(WordOrder(c.value), c.swapped) << std::hex << c.value;
    EXPECT_EQ(WordOrder(c.swapped), c.value) << std::hex << c.value;
    SwapWords = true;
    EXPECT_EQ(WordOrder(c.value), c.value) << std::hex << c.value;
  }
}

}  // namespace
