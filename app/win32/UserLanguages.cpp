/*
 * Asks Windows for the list's size, then for the list, and splits it into UTF-8 names; a failed
 * call gives an empty result.
 */
#include "UserLanguages.h"

#include <windows.h>

#include "Utf16_win.h"

std::vector<std::string> UserLanguages() {
  std::vector<std::string> languages;
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return languages;
  std::wstring list(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) return languages;
  // Names one after another, each ended by a null, the list by another.
  for (size_t at = 0; at < list.size() && list[at] != L'\0';) {
    // For "de-DE", "en-US", at goes 0, 6, 12 and stops at the closing null.
    const size_t end = list.find(L'\0', at);
    languages.push_back(Utf8FromWide(std::wstring_view(list).substr(at, end - at)));
    at = end + 1;
  }
  return languages;
}
