// The address file on Windows: the same two calls on CreateFileA, ReadFile
// and WriteFile, so the 192 bytes go to and from the disk unchanged (no text
// mode), and error numbers are the system's own.
#include <windows.h>

#include <algorithm>
#include <string>

#include "AddressFile.h"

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

}  // namespace

std::string AddressFileErrorText(int error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return AccessRefusedText;
  return IoErrorFormat + std::to_string(error);
}

std::string SaveAddressFile(const std::string& path, const LineBuffer& lines) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorText();
  DWORD done = 0;
  if (!WriteFile(file.handle, lines.data(), static_cast<DWORD>(lines.size()), &done, nullptr)) return LastErrorText();
  // A write that takes less and names no reason: the disk is full.
  if (done != lines.size()) return AddressFileErrorText(ERROR_DISK_FULL);
  return {};
}

std::string LoadAddressFile(const std::string& path, LineBuffer& lines) {
  FileHandle file(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorText();
  // Files on a disk only: a pipe or a device could keep the read waiting
  // for good.
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return AddressFileErrorText(ERROR_BAD_FILE_TYPE);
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
