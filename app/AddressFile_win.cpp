// The address file on Windows: the same two calls on CreateFileW (the path
// UTF-8 inside, UTF-16 at the call), ReadFile
// and WriteFile, so the 192 bytes go to and from the disk unchanged (no text
// mode), and error numbers are the system's own.
#include <windows.h>

#include <algorithm>
#include <string>

#include "AddressFile.h"
#include "SystemMessage_win.h"
#include "Utf16_win.h"

namespace {

constexpr const char* AccessRefusedText = "Dateizugriff verweigert";
constexpr const char* IoErrorFormat = "E/A-Fehler ";

// Owns one file handle; closes it when dropped.
struct FileHandle {
  explicit FileHandle(HANDLE h) : handle(h) {}
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  explicit operator bool() const { return handle != INVALID_HANDLE_VALUE; }
  HANDLE handle;
};

std::string LastErrorText() { return AddressFileErrorText(static_cast<int>(GetLastError())); }

// A file of another kind is refused as the system refuses to open a folder
// as a file: access refused, and what it is in words.
std::string NotRegularText(const char* kind) {
  return std::string(AccessRefusedText) + ": this is " + kind + ", not a regular file";
}

// Whether the path is in the device namespace (\\.\COM1, \\.\pipe\x,
// \\?\GLOBALROOT\...), where an open alone may wait or change a device.
bool DeviceNamespace(const std::string& path) {
  return path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0 || path.rfind("\\\\?\\GLOBALROOT", 0) == 0;
}

bool NamedPipe(const std::string& path) {
  return path.rfind("\\\\.\\pipe\\", 0) == 0 || path.rfind("//./pipe/", 0) == 0;
}

}  // namespace

std::string AddressFileErrorText(int error) {
  const std::string text = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                               ? AccessRefusedText
                               : IoErrorFormat + std::to_string(error);
  return text + ": " + SystemMessage(static_cast<DWORD>(error));
}

std::string SaveAddressFile(const std::string& path, const LineBuffer& lines) {
  FileHandle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorText();
  DWORD done = 0;
  if (!WriteFile(file.handle, lines.data(), static_cast<DWORD>(lines.size()), &done, nullptr)) return LastErrorText();
  // A write that takes less and names no reason: the disk is full.
  if (done != lines.size()) return AddressFileErrorText(ERROR_DISK_FULL);
  return {};
}

std::string LoadAddressFile(const std::string& path, LineBuffer& lines) {
  // Files on a disk only: a pipe or a device could keep the read waiting
  // for good, or change its state when it is opened. What the path names is
  // looked at before the open and, on what was opened, once more.
  if (DeviceNamespace(path)) return NotRegularText(NamedPipe(path) ? "a named pipe" : "a device");
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorText();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NotRegularText("a folder");
  FileHandle file(
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorText();
  switch (GetFileType(file.handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return NotRegularText("a named pipe");
    case FILE_TYPE_CHAR: return NotRegularText("a device");
    default: return NotRegularText("something else");
  }
  LineBuffer read{};
  DWORD done = 0;
  while (done < read.size()) {
    DWORD n = 0;
    if (!ReadFile(file.handle, read.data() + done, static_cast<DWORD>(read.size() - done), &n, nullptr))
      return LastErrorText();
    if (n == 0) break;  // end of the file
    done += n;
  }
  std::copy_n(read.begin(), done, lines.begin());
  return {};
}
