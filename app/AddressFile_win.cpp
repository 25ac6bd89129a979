// The address file on Windows: the same two calls on CreateFileW, ReadFile
// and WriteFile (saving through WholeFile.cpp), so the 192 bytes go to
// and from the disk unchanged (no text mode), error numbers are the
// system's own, and a path in any script reaches the system whole.
#include <windows.h>

#include <algorithm>
#include <string>

#include "AddressFile.h"
#include "WholeFile.h"
#include "Utf16_win.h"

namespace {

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

std::string LastErrorText() { return FileErrorText(static_cast<int>(GetLastError())); }

}  // namespace

std::string SaveAddressFile(const std::string& path, const LineBuffer& lines) {
  return WriteWhole(path, lines.data(), lines.size());
}

std::string LoadAddressFile(const std::string& path, LineBuffer& lines) {
  // Files on a disk only: a pipe or a device could keep the read waiting
  // for good, or change its state when it is opened. What the path names is
  // looked at before the open and, on what was opened, once more.
  if (std::string refused = RefusedTarget(path); !refused.empty()) return refused;
  const std::wstring wide = WideFromUtf8(path);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return LastErrorText();
  FileHandle file(
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorText();
  if (std::string refused = RefusedOpened(reinterpret_cast<std::intptr_t>(file.handle)); !refused.empty())
    return refused;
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
