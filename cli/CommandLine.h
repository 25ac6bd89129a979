// The command line as the tool reads it: its arguments in UTF-8, without the
// program's name, and standard output and error ready for UTF-8 text.
// CommandLine.cpp takes argv as it is; CommandLine_win.cpp reads the wide
// command line, so a --line text in any script arrives whole.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> CommandLineArguments(int argc, char** argv);
