// Reading a file that the user may have pointed at anything: a named pipe
// waits for a writer when it is opened, a device changes its state or waits,
// a folder has no bytes. Such files are passed over, never opened; only a
// regular file is read, and nothing here waits.
//
//   std::string bytes, why;
//   switch (ReadRegularFile("adress.ini", bytes, why)) { ... }
//   // NotRegular: why == "this is a named pipe, not a regular file"
#pragma once

#include <string>

enum class FileRead {
  Done,        // bytes holds the whole file
  Missing,     // there is no such file (why: the system's text)
  NotRegular,  // a folder, a named pipe, a device, a socket (why says which)
  Failed,      // it could not be read (why: the system's text)
};

FileRead ReadRegularFile(const std::string& path, std::string& bytes, std::string& why);
// What the name is now, without opening it: Done for a regular file.
FileRead RegularFileKind(const std::string& path, std::string& why);
