// A file of a kind that is no regular file, made under a name of the test's
// choosing, for the paths that must pass such files over without waiting:
//
//   IrregularFile pipe(IrregularKind::NamedPipe, dir + "/linewright.conf");
//   ... the program must not block on it ...
//
// A terminal is the far end of a pseudo-terminal whose near end stays open
// (reading it waits, as a serial port does); the name is a link to it. The
// name is removed again at the end.
#pragma once

#include <string>

enum class IrregularKind { Folder, NamedPipe, Terminal, Socket };

// Every kind, for tables of cases.
inline constexpr IrregularKind IrregularKinds[] = {IrregularKind::Folder, IrregularKind::NamedPipe, IrregularKind::Terminal,
                                               IrregularKind::Socket};

// "folder", "named pipe", "device", "socket": as the program names them.
const char* IrregularKindName(IrregularKind kind);

class IrregularFile {
 public:
  IrregularFile(IrregularKind kind, std::string path);
  ~IrregularFile();
  IrregularFile(const IrregularFile&) = delete;
  IrregularFile& operator=(const IrregularFile&) = delete;

  const std::string& Path() const { return path_; }
  bool Made() const { return made_; }

 private:
  IrregularKind kind_;
  std::string path_;
  int fd_ = -1;  // the terminal's near end, or the listening socket
  bool made_ = false;
};
