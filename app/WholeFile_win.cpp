// Files written whole on Windows: a temporary file created with CREATE_NEW in
// the target's folder, WriteFile, FlushFileBuffers, CloseHandle, then
// MoveFileExW over the target (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH), or without MOVEFILE_REPLACE_EXISTING for a new
// file. Paths are UTF-8 and become UTF-16 at each call.
#include <windows.h>

#include <atomic>
#include <string>

#include "RegularFile.h"
#include "SystemMessage_win.h"
#include "Utf16_win.h"
#include "WholeFile.h"

namespace {

constexpr const char* AccessRefusedText = "Dateizugriff verweigert";
constexpr const char* IoErrorFormat = "E/A-Fehler ";
// Names tried for a new file before giving up.
constexpr int MostTakenNames = 1000;

// The error of a step after the first, naming the step.
std::string StepError(DWORD error, const char* step) { return FileErrorText(static_cast<int>(error)) + ", while " + step; }

bool StartsWith(const std::string& path, const char* start) { return path.rfind(start, 0) == 0; }

bool NamedPipe(const std::string& path) { return StartsWith(path, "\\\\.\\pipe\\") || StartsWith(path, "//./pipe/"); }

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/:"); }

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

// A temporary file beside the target that is removed again unless it was
// given its name.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Created with CREATE_NEW (".<name>.<pid>-<n>.tmp"). "" when done, else the error.
  std::string Create(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < MostTakenNames && error == ERROR_FILE_EXISTS; ++attempt) {
      path_ = WideFromUtf8(Joined(folder, "." + name + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(counter++) + ".tmp"));
      handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return {};
      error = GetLastError();
    }
    path_.clear();
    return FileErrorText(static_cast<int>(error));
  }

  // Writes, flushes to the disk and closes, looking at every step.
  std::string Fill(const uint8_t* data, size_t size) {
    DWORD done = 0;
    if (!WriteFile(handle_, data, static_cast<DWORD>(size), &done, nullptr)) return StepError(GetLastError(), "writing");
    // A write that takes less and names no reason: the disk is full.
    if (done != size) return StepError(ERROR_DISK_FULL, "writing");
    if (!FlushFileBuffers(handle_)) return StepError(GetLastError(), "flushing to the disk");
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return StepError(GetLastError(), "closing");
    return {};
  }

  const std::wstring& Path() const { return path_; }
  // The file has its name now: nothing to remove.
  void Named() { path_.clear(); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
};

}  // namespace

std::string FileErrorText(int error) {
  const std::string text = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                               ? AccessRefusedText
                               : IoErrorFormat + std::to_string(error);
  return text + ": " + SystemMessage(static_cast<DWORD>(error));
}

std::string NotRegularFileText(std::string_view kind) {
  return std::string(AccessRefusedText) + ": this is " + std::string(kind) + ", not a regular file";
}

std::string RefusedTarget(const std::string& path) {
  // The device namespace and the system's device names (NUL, COM1, aux.txt)
  // are refused by their names; the pipes among them are said to be pipes.
  if (NamedPipe(path)) return NotRegularFileText("a named pipe");
  std::string why;
  return RegularFileKind(path, why) == FileRead::NotRegular ? std::string(AccessRefusedText) + ": " + why
                                                             : std::string();
}

std::string RefusedOpened(std::intptr_t handle) {
  switch (GetFileType(reinterpret_cast<HANDLE>(handle))) {
    case FILE_TYPE_DISK: return {};
    case FILE_TYPE_PIPE: return NotRegularFileText("a named pipe");
    case FILE_TYPE_CHAR: return NotRegularFileText("a device");
    default: return NotRegularFileText("something else");
  }
}

std::string WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  if (std::string refused = RefusedTarget(path); !refused.empty()) return refused;
  TemporaryFile temporary;
  if (std::string error = temporary.Create(FolderOf(path), NameOf(path)); !error.empty()) return error;
  if (std::string error = temporary.Fill(data, size); !error.empty()) return error;
  if (!MoveFileExW(temporary.Path().c_str(), WideFromUtf8(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return StepError(GetLastError(), "renaming it into place");
  temporary.Named();
  return {};
}

NewFile WriteNew(const std::string& folder, const std::string& stem, const std::string& ext, const uint8_t* data,
                 size_t size) {
  NewFile result;
  TemporaryFile temporary;
  if (std::string error = temporary.Create(folder, stem + ext); !error.empty()) {
    result.error = error;
    return result;
  }
  if (std::string error = temporary.Fill(data, size); !error.empty()) {
    result.error = error;
    return result;
  }
  for (int n = 1; n <= MostTakenNames; ++n) {
    const std::string path = Joined(folder, stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext);
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
    if (MoveFileExW(temporary.Path().c_str(), WideFromUtf8(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
      temporary.Named();
      result.path = path;
      return result;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    // A name that a folder holds refuses the move as access denied.
    if (error == ERROR_ACCESS_DENIED && (GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES)) continue;
    result.error = StepError(error, "giving it its name");
    return result;
  }
  result.error = "every name for " + stem + ext + " is taken";
  return result;
}
