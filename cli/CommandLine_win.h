// The parts of the Windows command line, for CommandLineArguments and its tests.
#pragma once

#include <string>
#include <vector>

// The arguments of a wide command line after the program's name, in UTF-8,
// split as the C runtime splits them (quotes, backslashes).
std::vector<std::string> ArgumentsOfCommandLine(const wchar_t* commandLine);
