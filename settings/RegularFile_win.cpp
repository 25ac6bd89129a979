/*
 * Reads a whole regular file through Win32 calls and tells why when it cannot. RegularFileKind
 * judges the name first, by its text and then by its attributes; ReadRegularFile opens only what
 * passes, checks the handle's type and reads to the end. Error codes are fetched directly after
 * the failing call, before another can replace them.
 */
#include "RegularFile.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "Utf16_win.h"

namespace {

// A name of the device namespace (\\.\COM3, \\.\pipe\x) or one of the
// reserved device names, which reach a device in any folder and with any
// extension (COM1, NUL, aux.txt, C:\temp\con): never opened.
bool IsDeviceName(const std::string& path) {
  // rfind at position 0 tests for a prefix.
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  // The colon counts as a separator, so "C:con" is seen as "con". "C:\temp\aux.txt" shrinks to
  // "aux.txt", then "aux", and is compared as "AUX".
  const size_t slash = path.find_last_of("\\/:");
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Goes through unsigned char because toupper is undefined for negative values, which UTF-8 bytes
  // would be in a signed char.
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  // Matches COM1 to COM9 and LPT1 to LPT9; "COM10" has five characters and "COM0" fails the digit
  // test.
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

FileRead SystemFailure(DWORD error, std::string& why) {
  why = "the system's error " + std::to_string(error);
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Failed;
}

}  // namespace

FileRead RegularFileKind(const std::string& path, std::string& why) {
  why.clear();
  if (IsDeviceName(path)) {
    why = "this is a device, not a regular file";
    return FileRead::NotRegular;
  }
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemFailure(GetLastError(), why);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "this is a folder, not a regular file";
    return FileRead::NotRegular;
  }
  return FileRead::Done;
}

FileRead ReadRegularFile(const std::string& path, std::string& bytes, std::string& why) {
  bytes.clear();
  // Names of devices are never opened; what was opened is looked at once more.
  if (const FileRead kind = RegularFileKind(path, why); kind != FileRead::Done) return kind;
  const std::wstring name = WideFromUtf8(path);
  // Sharing for writing lets the open succeed while another program holds the file open to write.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemFailure(GetLastError(), why);
  FileRead result = FileRead::Done;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    why = "this is not a regular file";
    result = FileRead::NotRegular;
  } else {
    char chunk[65536];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
        result = SystemFailure(GetLastError(), why);
        bytes.clear();
        break;
      }
      // A successful read of zero bytes marks the end of a disk file.
      if (n == 0) break;
      bytes.append(chunk, n);
    }
  }
  CloseHandle(file);
  return result;
}
