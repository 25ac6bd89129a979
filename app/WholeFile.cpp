// Files written whole, the steps and the texts for both systems: a temporary
// file in the target's folder, written, flushed to the disk and closed, then
// renamed over the target, or given the first free name without replacing
// one for a new file. The system calls are in WholeFileCalls*.cpp.
#include "WholeFile.h"

#include <atomic>

#include "RegularFile.h"
#include "WholeFileCalls.h"

namespace {

constexpr const char* AccessRefusedText = "Dateizugriff verweigert";
constexpr const char* IoErrorFormat = "E/A-Fehler ";
// Names tried for a temporary file and for a new file before giving up.
constexpr int MostTakenNames = 1000;

// The error of a step after the first, naming the step.
std::string StepError(int error, const char* step) { return FileErrorText(error) + ", while " + step; }

}  // namespace

namespace wholefile {

std::string TemporaryFile::Create(const std::string& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  int error = 0;
  for (int attempt = 0; attempt < MostTakenNames; ++attempt) {
    path_ = Joined(folder, "." + name + "." + std::to_string(ProcessId()) + "-" + std::to_string(counter++) + ".tmp");
    const Claim claim = Open(error);
    if (claim == Claim::Done) return {};
    if (claim == Claim::Failed) break;
  }
  path_.clear();
  return FileErrorText(error);
}

std::string TemporaryFile::Fill(const uint8_t* data, size_t size) {
  if (const int error = Write(data, size)) return StepError(error, "writing");
  if (const int error = Flush()) return StepError(error, "flushing to the disk");
  if (const int error = Close()) return StepError(error, "closing");
  return {};
}

}  // namespace wholefile

std::string FileErrorText(int error) {
  const std::string text = wholefile::AccessRefused(error) ? AccessRefusedText : IoErrorFormat + std::to_string(error);
  return text + ": " + wholefile::SystemErrorText(error);
}

std::string NotRegularFileText(std::string_view kind) {
  return std::string(AccessRefusedText) + ": this is " + std::string(kind) + ", not a regular file";
}

std::string RefusedTarget(const std::string& path) {
  // A folder, a pipe or a device is refused by what the name is now, without
  // opening it; a name in the pipe namespace of Windows is said to be a pipe
  // by the name alone.
  if (wholefile::PipeByName(path)) return NotRegularFileText("a named pipe");
  std::string why;
  return RegularFileKind(path, why) == FileRead::NotRegular ? std::string(AccessRefusedText) + ": " + why
                                                             : std::string();
}

std::string WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  if (std::string refused = RefusedTarget(path); !refused.empty()) return refused;
  wholefile::TemporaryFile temporary;
  std::string target;
  if (std::string error = temporary.CreateReplacing(path, target); !error.empty()) return error;
  if (std::string error = temporary.Fill(data, size); !error.empty()) return error;
  if (const int error = temporary.Replace(target)) return StepError(error, "renaming it into place");
  wholefile::FlushFolder(wholefile::FolderOf(target));
  return {};
}

NewFile WriteNew(const std::string& folder, const std::string& stem, const std::string& ext, const uint8_t* data,
                 size_t size) {
  NewFile result;
  wholefile::TemporaryFile temporary;
  if (std::string error = temporary.Create(folder, stem + ext); !error.empty()) {
    result.error = error;
    return result;
  }
  if (std::string error = temporary.Fill(data, size); !error.empty()) {
    result.error = error;
    return result;
  }
  for (int n = 1; n <= MostTakenNames; ++n) {
    const std::string path = wholefile::Joined(folder, stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext);
    int error = 0;
    const wholefile::Claim claim = temporary.TakeName(path, error);
    if (claim == wholefile::Claim::Taken) continue;
    if (claim == wholefile::Claim::Failed) {
      result.error = StepError(error, "giving it its name");
      return result;
    }
    wholefile::FlushFolder(folder);
    result.path = path;
    return result;
  }
  result.error = "every name for " + stem + ext + " is taken";
  return result;
}
