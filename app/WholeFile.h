// Files written whole or not at all, for every file the program writes: the
// address file, the backups and the files of unsaved lines. No Qt.
//
// The bytes go to a temporary file in the target's own folder, which is
// flushed to the disk and closed, and only then takes the target's name:
//
//   std::string error = WriteWhole(path, bytes, size);      // replaces path
//   NewFile kept = WriteNew(folder, "Kalmitron_2024-05-17", ".txt", bytes, size);
//   // kept.path: ".../Kalmitron_2024-05-17.txt", or "...-2.txt" when taken
//
// A failing write, flush, close or rename is an error with its cause, the
// temporary file is removed, and a file that was there stays as it was. A
// new file never replaces one: it takes the name without replacing (a hard
// link or a rename that refuses to replace; on Windows a move without
// MOVEFILE_REPLACE_EXISTING), and a name that is taken meanwhile, by this
// or another process, gives way to the next free suffix.
//
// Targets are regular files only, and nothing here waits on what a path
// names: a named pipe, a device (a tty, /dev/null; COM1, NUL, CON, \\.\...)
// or a folder is refused before anything is opened. Paths are UTF-8 (on
// Windows they become UTF-16 at each system call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// "Dateizugriff verweigert" for a refused access (as the original program
// says it), else "E/A-Fehler <n>"; then the system's words for the cause:
// "E/A-Fehler 2: No such file or directory".
std::string FileErrorText(int error);
// The text that refuses a target of another kind: "Dateizugriff verweigert:
// this is a named pipe, not a regular file".
std::string NotRegularFileText(std::string_view kind);
// The refusal when path names something that exists and is no regular file
// (a folder, a pipe, a socket, a device, a device name on Windows), without
// opening it; "" for a regular file, a missing one or one that cannot be
// looked at (the open that follows says why).
std::string RefusedTarget(const std::string& path);
// The same for what was opened (a file descriptor; a HANDLE on Windows).
std::string RefusedOpened(std::intptr_t handle);

// Replaces path with the bytes, or creates it. "" when done, else the error
// text, which names the failing step when it was not the first.
std::string WriteWhole(const std::string& path, const uint8_t* data, size_t size);

struct NewFile {
  std::string path;   // the file written; empty on failure
  std::string error;  // "" when done, else the error text (FileErrorText)
};
// Writes the bytes to a new file folder/<stem><ext>; when that name is taken,
// <stem>-2<ext>, <stem>-3<ext> ..., the first that is free. The folder must
// exist.
NewFile WriteNew(const std::string& folder, const std::string& stem, const std::string& ext, const uint8_t* data,
                 size_t size);
