// The system calls of the files written whole on Windows: a temporary file
// created with CREATE_NEW in the target's folder, WriteFile,
// FlushFileBuffers, CloseHandle, then MoveFileExW over the target
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), or without
// MOVEFILE_REPLACE_EXISTING for a new file. Paths are UTF-8 and become
// UTF-16 at each call.
#include <windows.h>

#include <string>

#include "SystemMessage_win.h"
#include "Utf16_win.h"
#include "WholeFile.h"
#include "WholeFileCalls.h"

namespace {

bool StartsWith(const std::string& path, const char* start) { return path.rfind(start, 0) == 0; }

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/:"); }

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

namespace wholefile {

std::string FolderOf(const std::string& path) {
  const size_t separator = LastSeparator(path);
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator + (path[separator] == ':' ? 1 : 0));
}
std::string NameOf(const std::string& path) {
  const size_t separator = LastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}
std::string Joined(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':')) return folder + name;
  return folder + "\\" + name;
}

bool AccessRefused(int error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }
std::string SystemErrorText(int error) { return SystemMessage(static_cast<DWORD>(error)); }

bool PipeByName(const std::string& path) { return StartsWith(path, "\\\\.\\pipe\\") || StartsWith(path, "//./pipe/"); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

void FlushFolder(const std::string&) {}

TemporaryFile::~TemporaryFile() {
  if (HandleOf(handle_) != INVALID_HANDLE_VALUE) CloseHandle(HandleOf(handle_));
  if (!path_.empty()) DeleteFileW(WideFromUtf8(path_).c_str());
}

Claim TemporaryFile::Open(int& error) {
  const HANDLE handle =
      CreateFileW(WideFromUtf8(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return Claim::Done;
  }
  error = static_cast<int>(GetLastError());
  return error == ERROR_FILE_EXISTS ? Claim::Taken : Claim::Failed;
}

std::string TemporaryFile::CreateReplacing(const std::string& path, std::string& target) {
  target = path;
  return Create(FolderOf(path), NameOf(path));
}

int TemporaryFile::Write(const uint8_t* data, size_t size) {
  DWORD done = 0;
  if (!WriteFile(HandleOf(handle_), data, static_cast<DWORD>(size), &done, nullptr))
    return static_cast<int>(GetLastError());
  // A write that takes less and names no reason: the disk is full.
  return done != size ? ERROR_DISK_FULL : 0;
}

int TemporaryFile::Flush() { return FlushFileBuffers(HandleOf(handle_)) ? 0 : static_cast<int>(GetLastError()); }

int TemporaryFile::Close() {
  const HANDLE handle = HandleOf(handle_);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  return CloseHandle(handle) ? 0 : static_cast<int>(GetLastError());
}

int TemporaryFile::Replace(const std::string& target) {
  if (!MoveFileExW(WideFromUtf8(path_).c_str(), WideFromUtf8(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return static_cast<int>(GetLastError());
  path_.clear();
  return 0;
}

Claim TemporaryFile::TakeName(const std::string& path, int& error) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
  if (MoveFileExW(WideFromUtf8(path_).c_str(), WideFromUtf8(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    path_.clear();
    return Claim::Done;
  }
  error = static_cast<int>(GetLastError());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Claim::Taken;
  // A name that a folder holds refuses the move as access denied.
  if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return Claim::Taken;
  return Claim::Failed;
}

}  // namespace wholefile

std::string RefusedOpened(std::intptr_t handle) {
  switch (GetFileType(HandleOf(handle))) {
    case FILE_TYPE_DISK: return {};
    case FILE_TYPE_PIPE: return NotRegularFileText("a named pipe");
    case FILE_TYPE_CHAR: return NotRegularFileText("a device");
    default: return NotRegularFileText("something else");
  }
}
