// A file of a kind that is no regular file, made under a name of the test's
// choosing, for the paths that must pass such files over without waiting:
//
//   SpecialFile pipe(SpecialKind::NamedPipe, dir + "/linewright.conf");
//   ... the program must not block on it ...
//
// A terminal is the far end of a pseudo-terminal whose near end stays open
// (reading it waits, as a serial port does); the name is a link to it. The
// name is removed again at the end.
#pragma once

#include <string>

enum class SpecialKind { Folder, NamedPipe, Terminal, Socket };

// Every kind, for tables of cases.
inline constexpr SpecialKind SpecialKinds[] = {SpecialKind::Folder, SpecialKind::NamedPipe, SpecialKind::Terminal,
                                               SpecialKind::Socket};

// "folder", "named pipe", "device", "socket": as the program names them.
const char* SpecialKindName(SpecialKind kind);

class SpecialFile {
 public:
  SpecialFile(SpecialKind kind, std::string path);
  ~SpecialFile();
  SpecialFile(const SpecialFile&) = delete;
  SpecialFile& operator=(const SpecialFile&) = delete;

  const std::string& Path() const { return path_; }
  bool Made() const { return made_; }

 private:
  SpecialKind kind_;
  std::string path_;
  int fd_ = -1;  // the terminal's near end, or the listening socket
  bool made_ = false;
};
