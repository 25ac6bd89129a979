// Identification from the version answer: the clean-up of the text and the
// model table, over a real pseudo-terminal with a scripted instrument.
#include <gtest/gtest.h>

#include "Commands.h"
#include "Identification.h"
#include "LinkState.h"
#include "ProtocolFixture.h"
#include "PtyPeer.h"

namespace {

// One answer and the state CheckVersion must leave behind. The mask is bit type - 1, so type 4
// goes with 0x008; a row without a match has type and mask 0 but still expects its text in
// idString.
struct IdCase {
  const char* name;
  std::string answer;  // what the instrument sends after "V\0"
  bool result;
  std::string idString;
  uint8_t type;
  uint16_t mask;
  bool swapWords;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Among the Kalmitron rows 4.10 gives type 6 and 5.00 type 7, while a missing dot or one at the
// very start gives no match. FirstRowWins also holds Kalm and 4.10, yet 3150 makes it type 1. The
// literal before 34QX is split because the \x01 escape would otherwise take in the digits 3 and 4.
const IdCase IdCases[] = {
    {"CrLfKeepsCr", "xx3450 V2.1\r\n", true, "xx3450 V2.1\r", 4, 0x008, false},
    {"FirstRowWins", "Kalm 3150 V4.10", true, "Kalm 3150 V4.10", 1, 0x001, false},
    {"KalmOldFirmware", "Kalmitron 4.10", true, "Kalmitron 4.10", 6, 0x020, false},
    {"KalmNewFirmware", "Kalmitron 5.00", true, "Kalmitron 5.00", 7, 0x040, true},
    {"KalmWithoutDot", "Kalmitron 500", false, "Kalmitron 500", 0, 0, false},
    {"KalmDotFirstOnly", ".Kalmitron 500", false, ".Kalmitron 500", 0, 0, false},
    {"Tess", "Tessavinor 2.0", true, "Tessavinor 2.0", 8, 0x080, true},
    {"VR", "ABC VR_1 1.0", true, "ABC VR_1 1.0", 9, 0x100, false},
    {"KVA", "KVA-Gas 12345", true, "KVA-Gas 12345", 10, 0x200, false},
    {"ElevenCharacters", "3250 abcdef", true, "3250 abcdef", 2, 0x002, false},
    {"LeadingFFDropsTwo", "\xFF\x01" "34QX sensor 1", true, "34QX sensor 1", 5, 0x010, false},
    {"Last81Blank", "3350 sensor\x81", true, "3350 sensor ", 3, 0x004, false},
    {"Last80Stays", "3350 sensor\x80", true, "3350 sensor\x80", 3, 0x004, false},
    {"NoRow", "unknown thing", false, "unknown thing", 0, 0, false},
    // A line feed third of 32 bytes: it and the 9 after it go, the 20 after them stay.
    {"LineFeedCutsTen", "ab\n123456789" + Repeat('x', 15) + "3450Z", true, "ab" + Repeat('x', 15) + "3450Z", 4,
     0x008, false},
};

class Identification : public ProtocolTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(Identification, AnswerGivesType) {
  const IdCase& c = GetParam();
  PtyPeer peer(PtyPeer::Script({{VersionCommand.size(), c.answer}}));
  OpenAs(1, peer.SlavePath(), 0);
  // The fixture set 200, which is also what a match leaves. Starting from 0 lets the check below
  // tell the two outcomes apart.
  ReplyTimeout = 0;

  EXPECT_EQ(CheckVersion(), c.result);
  EXPECT_EQ(peer.Received(VersionCommand.size()), std::string(VersionCommand));
  EXPECT_EQ(IdString, c.idString);
  EXPECT_EQ(InstrumentType, c.type);
  EXPECT_EQ(InstrumentTypeMask, c.mask);
  EXPECT_EQ(SwapWords, c.swapWords);
  // A match keeps the 200 ms; no match gives the earlier timeout back.
  EXPECT_EQ(ReplyTimeout, c.result ? 200 : 0);
  ASSERT_FALSE(LogLines(0).empty());
  EXPECT_EQ(LogLines(0).back(), "Port: 1; IDString: " + std::string(c.idString.c_str()));
}

// GoogleTest builds test names from the row names, so these must be unique and keep to letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Answers, Identification, ::testing::ValuesIn(IdCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers too short to carry an identification leave the type alone.
struct ShortCase {
  const char* name;
  std::string answer;
};
const ShortCase kShort[] = {
    {"Silence", ""},
    {"TenCharacters", "3450 V2.10"},
    {"ShortAfterLineFeed", "3450 V2.1\nabcdefghij"},  // 20 bytes, 10 cut: 10 left
};

class ShortAnswer : public ProtocolTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortAnswer, RefusedAndTypeKept) {
  PtyPeer peer(PtyPeer::Script({{VersionCommand.size(), GetParam().answer}}));
  OpenAs(1, peer.SlavePath(), 6);
  ReplyTimeout = 0;

  EXPECT_FALSE(CheckVersion());
  // The three rows expect the same value whatever was sent, so the short text itself is not kept.
  EXPECT_EQ(IdString, "c");
  EXPECT_EQ(InstrumentType, 6);
  EXPECT_EQ(InstrumentTypeMask, 0x020);
  EXPECT_EQ(ReplyTimeout, 0);
  // A long enough answer that matches no row also returns false but logs its IDString line; a
  // short one logs nothing at this level.
  EXPECT_TRUE(LogLines(0).empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, ShortAnswer, ::testing::ValuesIn(kShort),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, VersionBytesAreLoggedInDecimal) {
  PtyPeer peer(PtyPeer::Script({{2, "Tess 1.0 abc\r"}}));
  OpenAs(1, peer.SlavePath(), 0);
  ASSERT_TRUE(CheckVersion());
  auto progress = LogLines(2);
  // ASSERT, as the lines below index the vector. The text and its carriage return make 13 bytes,
  // each logged as a number and a space, hence the space at the end.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], "Check Version");
  EXPECT_EQ(progress[1], "read 13 VersionBytes");
  EXPECT_EQ(progress[2], "string= 84 101 115 115 32 49 46 48 32 97 98 99 13 ");
}

}  // namespace
