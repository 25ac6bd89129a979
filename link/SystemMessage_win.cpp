/*
 * Turns a Win32 error code into UTF-8 text that fits inside a longer message.
 */
#include "SystemMessage_win.h"

#include "Utf16_win.h"

std::string SystemMessage(DWORD error) {
  // In the system's own language, as UTF-8 ("Zugriff verweigert", "ungültig").
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? Utf8FromWide(std::wstring_view(text, n)) : std::string();
  // The system allocated this buffer, so it is freed here, once message holds its own copy.
  if (text) LocalFree(text);
  // Loops because endings come combined, such as ".\r\n".
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : message;
}
