// The slots of the line buffers, stored and display form, and the preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "AddressLines.h"

namespace {

// Exercises the text functions that cut a 192-byte line buffer into slots of a given stride, and
// the letter mapping between stored and display form. SlotText reads a slot, StoreSlotText writes
// one, and PreviewText joins the eight slots with line feeds. The slot tests use local buffers
// filled with a marker letter, so that a stray write beside a slot shows up. Buffers and geometry
// are also globals, which is why this fixture resets them before and after each test.
class AddressLines : public ::testing::Test {
 protected:
  void SetUp() override { ResetAddressLines(); }
  void TearDown() override { ResetAddressLines(); }

  // Writes the raw bytes and adds no NUL, so callers that want a terminated slot append '\0'
  // themselves. Nothing here checks the range: from plus the size must stay within the buffer.
  static void Fill(LineBuffer& lines, size_t from, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) lines[from + i] = static_cast<uint8_t>(bytes[i]);
  }
};

TEST_F(AddressLines, StartsZeroWithoutGeometry) {
  NewLines[5] = 1;
  OldLines[7] = 2;
  LineStride = 24;
  AreaLength = 192;
  AreaOffset = 33;
  ResetAddressLines();
  EXPECT_EQ(NewLines, LineBuffer{});
  EXPECT_EQ(OldLines, LineBuffer{});
  EXPECT_EQ(LineStride, 0);
  EXPECT_EQ(AreaLength, 0);
  EXPECT_EQ(AreaOffset, 0);
}

// Slot 1 of stride 24 covers bytes 24 to 47. With all 24 bytes set to 'B' there is no NUL to stop
// at, so the stride has to limit the read to 23 characters.
TEST_F(AddressLines, SlotWithoutNulReadsItsFirstStrideMinusOneBytes) {
  LineBuffer lines;
  lines.fill('A');
  Fill(lines, 24, std::string(24, 'B'));
  EXPECT_EQ(SlotText(lines, 1, 24), std::string(23, 'B'));
  // Leaving its page stores those 23 bytes and a NUL on the slot's last byte;
  // the next slot is not touched.
  StoreSlotText(lines, 1, 24, SlotText(lines, 1, 24));
  EXPECT_EQ(lines[47], 0);
  EXPECT_EQ(lines[46], 'B');
  EXPECT_EQ(lines[48], 'A');
  EXPECT_EQ(lines[23], 'A');
}

TEST_F(AddressLines, LastPageOfStride24IsBytes168To191) {
  LineBuffer lines;
  lines.fill('x');
  // Slot 7 starts at 7 * 24 = 168. The 23 letters fill 168 to 190, and the NUL lands on 191, the
  // last byte of the buffer.
  StoreSlotText(lines, 7, 24, std::string(23, 'Z'));
  for (size_t i = 168; i < 191; ++i) EXPECT_EQ(lines[i], 'Z') << i;
  EXPECT_EQ(lines[191], 0);
  EXPECT_EQ(lines[167], 'x');
  EXPECT_EQ(SlotText(lines, 7, 24), std::string(23, 'Z'));
  // A longer text is cut to the slot.
  StoreSlotText(lines, 7, 24, std::string(40, 'Q'));
  EXPECT_EQ(SlotText(lines, 7, 24), std::string(23, 'Q'));
  EXPECT_EQ(lines[191], 0);
}

TEST_F(AddressLines, ShortLineOverLongKeepsTheBytesBehindItsNul) {
  LineBuffer lines{};
  StoreSlotText(lines, 2, 21, "ABCDEFGHIJKLMNOPQRST");
  // The ten digits take offsets 0 to 9 of the slot and their NUL replaces the 'K' at offset 10.
  // Everything from the 'L' at offset 11 on stays as the longer line left it.
  StoreSlotText(lines, 2, 21, "0123456789");
  EXPECT_EQ(SlotText(lines, 2, 21), "0123456789");
  const size_t slot = 42;
  EXPECT_EQ(lines[slot + 10], 0);
  EXPECT_EQ(std::string(lines.begin() + slot + 11, lines.begin() + slot + 20), "LMNOPQRST");
  EXPECT_EQ(lines[slot + 20], 0);  // the old NUL
}

TEST_F(AddressLines, StrideZeroReadsEmptyAndStoresNothing) {
  LineBuffer lines;
  lines.fill('k');
  const LineBuffer before = lines;
  for (int32_t k = 0; k < LineCount; ++k) {
    EXPECT_EQ(SlotText(lines, k, 0), "");
    StoreSlotText(lines, k, 0, "text");
  }
  EXPECT_EQ(lines, before);
  EXPECT_EQ(PreviewText(lines, 0), std::string(8, '\n'));
}

TEST_F(AddressLines, SlotsOutsideTheBufferAreEmptyAndUntouched) {
  LineBuffer lines;
  lines.fill('k');
  const LineBuffer before = lines;
  // With stride 24, slot 8 would start at byte 192, just past the end. The negative index checks
  // the lower bound.
  for (int32_t k : {-1, 8, 100}) {
    EXPECT_EQ(SlotText(lines, k, 24), "") << k;
    StoreSlotText(lines, k, 24, "text");
  }
  EXPECT_EQ(lines, before);
  // A stride that does not fit eight times: the text and its NUL stay inside.
  EXPECT_EQ(SlotText(lines, 6, 30), std::string(11, 'k'));  // bytes 180..191
  // Slot 6 of stride 30 starts at 180, so only 12 bytes are left. Eleven letters fit in 180 to 190
  // and the NUL takes 191.
  StoreSlotText(lines, 6, 30, std::string(29, 'm'));
  EXPECT_EQ(lines[191], 0);
  EXPECT_EQ(lines[190], 'm');
  StoreSlotText(lines, 7, 30, "never");  // starts at 210
  EXPECT_EQ(lines[179], 'k');
}

TEST_F(AddressLines, PreviewOfStride21HasEightLines) {
  LineBuffer lines{};
  // Three lines of the instrument, and whatever an earlier 24-byte file left
  // behind them.
  Fill(lines, 0, std::string("Gas-Service") + '\0');
  Fill(lines, 21, std::string("Main St 1") + '\0');
  Fill(lines, 42, std::string("Town") + '\0');
  Fill(lines, 63, std::string("ABC") + '\0');
  // Slot 7 of stride 21 starts at byte 147 and gets 21 letters without a NUL, so the preview shows
  // 20 of them.
  Fill(lines, 147, std::string(21, 'W'));
  EXPECT_EQ(PreviewText(lines, 21),
            "Gas-Service\nMain St 1\nTown\nABC\n\n\n\n" + std::string(20, 'W') + "\n");
}

struct LetterCase {
  uint8_t stored;
  uint8_t display;
};
std::string LetterName(const LetterCase& c) {
  char name[16];
  std::snprintf(name, sizeof name, "Stored%02X_Shown%02X", c.stored, c.display);
  return name;
}
void PrintTo(const LetterCase& c, std::ostream* os) { *os << LetterName(c); }

class GermanLetter : public ::testing::TestWithParam<LetterCase> {};

TEST_P(GermanLetter, MapsBothWaysForOlderModelsOnly) {
  const std::string stored(1, static_cast<char>(GetParam().stored));
  const std::string display(1, static_cast<char>(GetParam().display));
  for (uint8_t type : {0, 1, 6, 8}) {
    EXPECT_EQ(ToDisplayForm(stored, type), display) << int(type);
    EXPECT_EQ(ToStoredForm(display, type), stored) << int(type);
  }
  for (uint8_t type : {9, 10}) {
    EXPECT_EQ(ToDisplayForm(stored, type), stored) << int(type);
    EXPECT_EQ(ToStoredForm(display, type), display) << int(type);
  }
}

INSTANTIATE_TEST_SUITE_P(AllSeven, GermanLetter,
                         ::testing::Values(LetterCase{0x84, 0xE4}, LetterCase{0x94, 0xF6}, LetterCase{0x81, 0xFC},
                                           LetterCase{0xE1, 0xDF}, LetterCase{0x8E, 0xC4}, LetterCase{0x99, 0xD6},
                                           LetterCase{0x9A, 0xDC}),
                         [](const auto& info) { return LetterName(info.param); });

TEST(CodePage, OtherBytesPassAndTheDirectionsAreNotInverse) {
  // Zero is left out, so index i holds byte i + 1, which is the number that the failure messages
  // print.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string display = ToDisplayForm(all, 6);
  const std::string stored = ToStoredForm(all, 6);
  const std::string dosLetters = "\x84\x94\x81\xE1\x8E\x99\x9A";
  const std::string winLetters = "\xE4\xF6\xFC\xDF\xC4\xD6\xDC";
  for (size_t i = 0; i < all.size(); ++i) {
    const char b = all[i];
    if (dosLetters.find(b) == std::string::npos) {
      EXPECT_EQ(display[i], b) << i + 1;
    }
    // Each direction changes just its own seven letters, so the exceptions differ: a DOS letter
    // passes through ToStoredForm unchanged, and a Windows letter passes through ToDisplayForm
    // unchanged.
    if (winLetters.find(b) == std::string::npos) {
      EXPECT_EQ(stored[i], b) << i + 1;
    }
  }
  // A stored 0xE4 displays unchanged, as ä, and stores back as 0x84; a shown
  // 0x84 stores unchanged and displays back as ä.
  EXPECT_EQ(ToStoredForm(ToDisplayForm("\xE4", 6), 6), "\x84");
  EXPECT_EQ(ToDisplayForm(ToStoredForm("\x84", 6), 6), "\xE4");
  // The length is given because a plain literal would end at the zero byte. The mapping has to
  // carry an embedded zero along and not stop there.
  EXPECT_EQ(ToDisplayForm(std::string("a\0b", 3), 6), std::string("a\0b", 3));
}

}  // namespace
