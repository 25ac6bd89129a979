/*
 * Converts text between Windows-1252 bytes, UTF-32 and UTF-8 by way of single code points. The two
 * character functions hold the whole mapping and share one table; the string functions loop over
 * them. UTF-8 is encoded in AppendUtf8 and decoded in Utf8ToCp1252, where malformed input has to
 * be caught. No state is kept between calls, and a loss shows only as UnmappedCharacter in the
 * result.
 */
#include "Windows1252.h"

#include <algorithm>
#include <array>

namespace {

// Unicode of the bytes 0x80 to 0x9F; the rest of Windows-1252 is Latin-1.
constexpr std::array<char32_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    // 0x20AC becomes E2 82 AC: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return HighControls[byte - 0x80];
  return byte;
}

uint8_t UnicodeToCp1252(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<uint8_t>(ch);
  // The position in the table gives the byte: 0x20AC is at 0, so 0x80. U+0081 is found at 1 and
  // keeps its number, but U+0080 is not in the table and is lost.
  auto hit = std::find(HighControls.begin(), HighControls.end(), ch);
  if (hit == HighControls.end()) return UnmappedCharacter;
  return static_cast<uint8_t>(0x80 + (hit - HighControls.begin()));
}

std::u32string Cp1252ToUtf32(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (char c : bytes) text += Cp1252ToUnicode(static_cast<uint8_t>(c));
  return text;
}

std::string Utf32ToCp1252(std::u32string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char32_t ch : text) bytes += static_cast<char>(UnicodeToCp1252(ch));
  return bytes;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string text;
  // Only an estimate: bytes such as 0x80 need three, and the string then grows.
  text.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(text, Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return text;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string bytes;
  size_t i = 0;
  while (i < text.size()) {
    // Unsigned, because a negative char would pass the ASCII test below.
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t ch = 0;
    char32_t least = 0;  // smallest value of the sequence length: shorter forms are overlong
    if (lead < 0x80) {
      length = 1, ch = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, ch = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, ch = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, ch = lead & 0x07, least = 0x10000;
    }
    // The length is still 0 for a stray continuation byte or a lead from 0xF8 up. A sequence cut
    // off by the end of the text stops here, before the loop could read past it.
    bool good = length > 0 && i + length <= text.size();
    for (size_t k = 1; good && k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) good = false;
      // C3 A4: 0x03 shifted by 6, plus 0x24, is 0xE4.
      ch = (ch << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below its least value 0x80, and is refused.
    if (good && (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))) good = false;
    if (!good) {
      // E2 82 41 gives "?A": the 0x41 is no continuation byte, so it is decoded afresh.
      bytes += static_cast<char>(UnmappedCharacter);
      // Skip the lead byte and any continuation bytes that belong to it.
      ++i;
      while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    bytes += static_cast<char>(UnicodeToCp1252(ch));
    i += length;
  }
  return bytes;
}
