// The system's part of the files written whole (WholeFile.h): the temporary
// file, the rename that replaces and the one that does not, the system's
// words for an error and the splitting of paths. The steps and the texts are
// in WholeFile.cpp, once for both systems; the calls are POSIX in
// WholeFileCalls.cpp and Win32 in WholeFileCalls_win.cpp. Paths are UTF-8
// here too (on Windows they become UTF-16 at each call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wholefile {

// The folder of a path ("." when it names none), its last name, and a name
// in a folder, by the system's separators.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string Joined(const std::string& folder, const std::string& name);

// A system error code (errno; GetLastError on Windows) that says the access
// was refused, and the system's own words for a code.
bool AccessRefused(int error);
std::string SystemErrorText(int error);

// A path that says by its name alone that it is a named pipe (the pipe
// namespace of Windows; on Linux a pipe is known by what it is).
bool PipeByName(const std::string& path);

// The running program's process id, for the names of temporary files.
unsigned long ProcessId();

// The folder's entry of a new name reaches the disk too (on Windows the
// moves write through and there is nothing left to do).
void FlushFolder(const std::string& folder);

// What an attempt at a name gave: the file has it, the name is taken (try
// the next one), or the call failed.
enum class Claim { Done, Taken, Failed };

// A temporary file beside the target that is removed again unless it was
// given its name.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Created exclusively in folder (".<name>.<pid>-<n>.tmp"), with the
  // permissions a new file gets. "" when done, else the error text.
  std::string Create(const std::string& folder, const std::string& name);
  // Created beside the file that path names, to replace it; target is that
  // file: on Linux the file a symbolic link names (the link stays), and the
  // temporary file takes the permissions and owner of the one it replaces,
  // as far as this user may.
  std::string CreateReplacing(const std::string& path, std::string& target);
  // Writes, flushes to the disk and closes, looking at every step; "" when
  // done, else the error text naming the step.
  std::string Fill(const uint8_t* data, size_t size);
  // Renames the file over target: 0 when done, else the system error.
  int Replace(const std::string& target);
  // Gives the file the name path only while no file holds it, never
  // replacing one; error is the system's for Taken and Failed.
  Claim TakeName(const std::string& path, int& error);

 private:
  // Opens path_ as a new file, never one that is there.
  Claim Open(int& error);
  // The steps of Fill: 0 when done, else the system error.
  int Write(const uint8_t* data, size_t size);
  int Flush();
  int Close();

  // The file descriptor; on Windows the HANDLE (INVALID_HANDLE_VALUE is -1).
  std::intptr_t handle_ = -1;
  // Removed at the end unless empty: cleared once the file has its name.
  std::string path_;
};

}  // namespace wholefile
