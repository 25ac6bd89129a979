// The command line on Windows: the wide command line in UTF-8, whatever the
// code page of the console or the script that started the tool; output in
// UTF-8, byte for byte (no line-end translation), as on Linux.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "CommandLine.h"
#include "CommandLine_win.h"
#include "Utf16_win.h"

std::vector<std::string> ArgumentsOfCommandLine(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(commandLine, &count);
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::vector<std::string> CommandLineArguments(int, char**) {
  // A console shows the UTF-8 bytes as text; a pipe or a file gets them
  // unchanged.
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return ArgumentsOfCommandLine(GetCommandLineW());
}
