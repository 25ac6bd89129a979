// The address file: a raw image of the 192 bytes of the line buffer, no
// header, no line breaks, no checksum. No Qt: "Save to FILE", "Load from FILE"
// and the command-line tool all go through these two calls.
//
//   std::string error = LoadAddressFile(path, NewLines);   // "" when done
//   if (!error.empty()) ... show or print error ...
#pragma once

#include <string>

#include "AddressLines.h"
#include "WholeFile.h"

// The name the file dialogs propose.
inline constexpr const char* AddressFileName = "adress.txt";

// Writes all 192 bytes whole or not at all (WholeFile.h): a file that was
// there stays as it was when any step fails. Regular files only, refused at
// once otherwise, as LoadAddressFile refuses them. Returns "" when done, else
// the text of the error (AddressFileErrorText).
std::string SaveAddressFile(const std::string& path, const LineBuffer& lines);
// Opens the file for reading only and puts its first bytes, at most 192, over
// the start of the buffer; a shorter file leaves the rest of the buffer as it
// was, an empty one changes nothing. Takes regular files only and never
// waits: a folder, a named pipe, a socket or a device is refused at once
// ("Dateizugriff verweigert: this is a named pipe, not a regular file"). On
// an error the buffer is unchanged. Returns "" when done, else the text of
// the error.
std::string LoadAddressFile(const std::string& path, LineBuffer& lines);

// The text of a file error by its errno value: "Dateizugriff verweigert" for
// a refused access, else "E/A-Fehler <errno>"; then the cause in words, as
// in "E/A-Fehler 2: No such file or directory".
inline std::string AddressFileErrorText(int error) { return FileErrorText(error); }
