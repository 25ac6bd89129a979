/*
 * Replaces what UTF-16 cannot encode first, so the surrogate arithmetic sees only U+10000 to
 * U+10FFFF.
 */
#include "Utf16.h"

void AppendUtf16(std::u16string& out, char32_t code) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(code));
    return;
  }
  // U+1F600 leaves 0xF600, giving 0xD83D, then 0xDE00.
  code -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}
