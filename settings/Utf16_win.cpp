/*
 * Converts text between UTF-8 and UTF-16 and wraps wide system calls, so that callers handle UTF-8
 * alone. Both converters call the system twice, first for the size and then to fill a string of
 * that size.
 */
#include "Utf16_win.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "Utf8Path.h"

std::wstring WideFromUtf8(std::string_view text) {
  // The system call rejects a length of zero, so empty text returns early.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::string EnvironmentUtf8(const char* name) {
  const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
  return value ? Utf8FromWide(value) : std::string();
}

std::string ProgramFolderUtf8() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A full buffer means the path was cut short, so the size doubles and the call repeats; a
    // smaller n is the true length.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The + 1 keeps the closing backslash and drops the program's name.
  path.resize(path.find_last_of(L"\\/") + 1);
  return Utf8FromWide(path);
}

std::FILE* OpenUtf8File(const std::string& path, const char* mode) {
  return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}
