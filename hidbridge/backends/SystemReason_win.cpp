/*
 * Fetches the system's UTF-16 message for an error code, converts it to UTF-8 and trims its end;
 * without a message the number stands in.
 */
#include "SystemReason_win.h"

#include <windows.h>

std::string SystemReason(unsigned long error) {
  // In the system's language, as UTF-8: the library's error texts are UTF-8.
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer in text, hence the cast; LocalFree must release
  // it.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n && text) {
    // The first call only measures; n leaves out the terminating null, so size does too.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    reason.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), reason.data(), size, nullptr, nullptr);
  } else {
    reason = "error " + std::to_string(error);
  }
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  return reason;
}
