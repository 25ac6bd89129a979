/*
 * Converts between UTF-16 and two 8-bit encodings. Windows-1252 goes through the program's own
 * tables by way of UTF-32, so its result does not depend on the system; the Ansi pair uses the
 * system's code page through Windows.
 */
#include "WideText.h"

#include <windows.h>

#include "Windows1252.h"

std::wstring WideFromCp1252(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  // Every character of Windows-1252 lies in the basic plane: one unit each.
  for (char32_t ch : Cp1252ToUtf32(bytes)) wide.push_back(static_cast<wchar_t>(ch));
  return wide;
}

std::string Cp1252FromWide(std::wstring_view text) {
  std::u32string code;
  code.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(text[i]);
    // A surrogate pair becomes one code point: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex). A
    // lone surrogate is passed on as it is.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code.push_back(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      code.push_back(unit);
    }
  }
  return Utf32ToCp1252(code);
}

namespace {

std::wstring Widen(UINT codePage, std::string_view text) {
  // Windows treats a zero length as an error, so empty text returns early. Otherwise the first
  // call measures and the second fills; with an explicit length, no terminator is counted.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string AnsiFromWide(std::wstring_view text) { return Narrow(CP_ACP, text); }
std::wstring WideFromAnsi(std::string_view text) { return Widen(CP_ACP, text); }
