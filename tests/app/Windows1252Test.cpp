// The window's code page against Unicode and UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "Windows1252.h"

namespace {

// Converts between single bytes, Unicode code points and UTF-8 and compares the results in both
// directions. A loop proves that all 256 byte values come back unchanged, and a table pins chosen
// bytes to their exact code point and UTF-8 form, which a round trip alone would not. The last
// tests cover input that has no byte or is malformed, where a question mark stands in.
TEST(Windows1252, EveryByteSurvivesTheWayToUnicodeAndBack) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const char32_t ch = Cp1252ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToCp1252(ch), b) << b;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
}

struct CharCase {
  uint8_t byte;
  char32_t unicode;
  const char* utf8;
};
std::string CharName(const CharCase& c) {
  // The longest name, with eight hex digits for the code point, takes 16 characters and the
  // terminator, so 24 is enough.
  char name[24];
  std::snprintf(name, sizeof name, "Byte%02X_U%04X", c.byte, static_cast<unsigned>(c.unicode));
  return name;
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CharCase.
void PrintTo(const CharCase& c, std::ostream* os) { *os << CharName(c); }

class Windows1252Char : public ::testing::TestWithParam<CharCase> {};

TEST_P(Windows1252Char, MatchesTheCodePage) {
  const CharCase& c = GetParam();
  EXPECT_EQ(Cp1252ToUnicode(c.byte), c.unicode);
  EXPECT_EQ(UnicodeToCp1252(c.unicode), c.byte);
  EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Windows1252Char,
    ::testing::Values(CharCase{'A', U'A', "A"}, CharCase{0x80, U'\u20AC', "\xE2\x82\xAC"},
                      CharCase{0x81, U'\u0081', "\xC2\x81"}, CharCase{0x84, U'\u201E', "\xE2\x80\x9E"},
                      CharCase{0x8E, U'\u017D', "\xC5\xBD"}, CharCase{0x99, U'\u2122', "\xE2\x84\xA2"},
                      CharCase{0x9F, U'\u0178', "\xC5\xB8"}, CharCase{0xA0, U'\u00A0', "\xC2\xA0"},
                      CharCase{0xDF, U'\u00DF', "\xC3\x9F"}, CharCase{0xFC, U'\u00FC', "\xC3\xBC"},
                      CharCase{0xFF, U'\u00FF', "\xC3\xBF"}),
    [](const auto& info) { return CharName(info.param); });

TEST(Windows1252, CharactersWithoutAByteBecomeQuestionMarks) {
  EXPECT_EQ(UnicodeToCp1252(U'\u0100'), '?');
  EXPECT_EQ(UnicodeToCp1252(U'\u4E2D'), '?');
  EXPECT_EQ(UnicodeToCp1252(U'\U0001F600'), '?');
  // The expected literal is split after \xDF because the hex escape would otherwise take in the
  // following e as a digit.
  EXPECT_EQ(Utf32ToCp1252(U"Stra\u00DFe \u4E2D\u20AC"), "Stra\xDF" "e ?\x80");
  EXPECT_EQ(Utf8ToCp1252("M\xC3\xBCller \xF0\x9F\x98\x80"), "M\xFCller ?");
}

// The count goes by sequence, not by byte: the four bytes F4 90 80 80 give one mark, while FF FE
// gives two.
TEST(Windows1252, BrokenUtf8GivesOneQuestionMarkPerSequence) {
  struct Case {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"a\x80z", "a?z"},              // stray continuation byte
      {"a\xC3", "a?"},                // cut at the end
      {"\xC3z", "?z"},                // lead byte without its continuation
      {"\xC0\xAF", "?"},              // overlong '/'
      {"\xED\xA0\x80", "?"},          // a surrogate
      {"\xF4\x90\x80\x80", "?"},      // above U+10FFFF
      {"\xFF\xFE", "??"},             // no UTF-8 at all
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.bytes) << c.utf8;
}

}  // namespace
