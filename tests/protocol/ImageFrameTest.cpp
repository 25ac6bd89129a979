// The frame of a memory image, as the byte link's type 9 and the bridge's
// type 10 take it.
#include <gtest/gtest.h>

#include <vector>

#include "ImageFrame.h"
#include "LinkState.h"

namespace {

struct FrameCase {
  const char* name;
  std::vector<uint8_t> data;
  FrameCountOrder order;
  bool swapWords;
  std::vector<uint8_t> head;  // the count's two bytes
  std::vector<uint8_t> sum;   // four bytes, least significant first
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; failures then show the row's name.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class ImageFrame : public ::testing::TestWithParam<FrameCase> {
 protected:
  // SwapWords is a global that some rows set to true; without the reset it would carry over into
  // later tests.
  void TearDown() override { ResetLinkState(); }
};

TEST_P(ImageFrame, CountDataSumAndFourZeros) {
  const FrameCase& c = GetParam();
  SwapWords = c.swapWords;
  const auto count = static_cast<uint16_t>(c.data.size());
  const std::vector<uint8_t> frame = BuildImageFrame(c.data.data(), count, c.order);
  std::vector<uint8_t> expected = c.head;
  expected.insert(expected.end(), c.data.begin(), c.data.end());
  expected.insert(expected.end(), c.sum.begin(), c.sum.end());
  expected.insert(expected.end(), 4, 0);
  EXPECT_EQ(frame, expected);
}

// Sums to 0x102, so the two low sum bytes differ (0x02, 0x01) and a wrong byte order shows.
const std::vector<uint8_t> Three{0x01, 0x02, 0xFF};
// 300 bytes of 0xFF: a sum of 0x12AD4, past 16 bits.
const std::vector<uint8_t> Long(300, 0xFF);

// With SwapWords set, the count 3 stays 0, 3 under HighByteFirst but becomes 3, 0 under WordOrder;
// the sum keeps its low byte first in both. The long row's 300 is 0x012C, hence its head.
INSTANTIATE_TEST_SUITE_P(
    Frames, ImageFrame,
    ::testing::Values(
        FrameCase{"Empty", {}, FrameCountOrder::WordOrder, false, {0, 0}, {0, 0, 0, 0}},
        FrameCase{"ByteLinkHighByteFirst", Three, FrameCountOrder::HighByteFirst, false, {0, 3}, {0x02, 0x01, 0, 0}},
        FrameCase{"BridgeSameBytes", Three, FrameCountOrder::WordOrder, false, {0, 3}, {0x02, 0x01, 0, 0}},
        FrameCase{"ByteLinkIgnoresTheWordOrder", Three, FrameCountOrder::HighByteFirst, true, {0, 3}, {0x02, 0x01, 0, 0}},
        FrameCase{"BridgeFollowsTheWordOrder", Three, FrameCountOrder::WordOrder, true, {3, 0}, {0x02, 0x01, 0, 0}},
        FrameCase{"SumPastSixteenBits", Long, FrameCountOrder::HighByteFirst, false, {0x01, 0x2C}, {0xD4, 0x2A, 0x01, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
