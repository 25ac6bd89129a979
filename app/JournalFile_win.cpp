// The journal's file on Windows: opened for FILE_APPEND_DATA only, so each
// write lands whole at the end even when two programs append at once.
#include <windows.h>

#include <string>

#include "Journal.h"
#include "SystemMessage_win.h"
#include "Utf16_win.h"

std::string LoginName() {
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetUserNameW(name, &size) || size < 1) return "";
  return Utf8FromWide(std::wstring_view(name, size - 1));
}

std::string AppendLine(const std::string& path, const std::string& text) {
  // The data folder inside %LOCALAPPDATA%, which is there already.
  const std::string folder = path.substr(0, path.find_last_of("\\/"));
  if (!CreateDirectoryW(WideFromUtf8(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return "cannot create the folder " + folder + ": " + SystemMessage(GetLastError());
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemMessage(GetLastError());
  std::string error;
  DWORD done = 0;
  if (GetFileType(file) != FILE_TYPE_DISK) error = "not a regular file";
  else if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr)) error = SystemMessage(GetLastError());
  else if (done != text.size()) error = "only part of the entry was written (the disk is full?)";
  CloseHandle(file);
  return error;
}
