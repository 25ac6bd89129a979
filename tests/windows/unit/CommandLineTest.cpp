// The tool's arguments from the wide command line, in UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine_win.h"

namespace {

// Each case pairs a wide command line with the UTF-8 arguments expected from it, program name left
// out, and one parameterized test compares the two lists whole.
struct CommandLineCase {
  const char* name;
  const wchar_t* commandLine;
  std::vector<std::string> arguments;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ArrivesWholeInUtf8) { EXPECT_EQ(ArgumentsOfCommandLine(GetParam().commandLine), GetParam().arguments); }

// "\x9F" "e" is split because a hex escape would swallow the e. U+1F600 is a surrogate pair in
// wchar_t here and must become the four bytes F0 9F 98 80.
const CommandLineCase Cases[] = {
    {"plain", L"linewright-cli.exe --json identify", {"--json", "identify"}},
    {"quoted_line_with_umlauts",
     L"linewright-cli.exe write --line \"1=M\u00fcller & S\u00f6hne\" --line 2=Stra\u00dfe",
     {"write", "--line", "1=M\xC3\xBCller & S\xC3\xB6hne", "--line", "2=Stra\xC3\x9F" "e"}},
    {"windows_1252_only_letters", L"x.exe --line \"3=\u20ac 5,\u2013\"", {"--line", "3=\xE2\x82\xAC 5,\xE2\x80\x93"}},
    {"outside_the_bmp", L"x.exe \"--line=4=\U0001F600\"", {"--line=4=\xF0\x9F\x98\x80"}},
    {"quotes_and_backslashes", L"x.exe \"a \\\"b\\\"\" C:\\dir\\ \"\"", {"a \"b\"", "C:\\dir\\", ""}},
    {"program_name_only", L"\"C:\\Program Files\\linewright\\linewright-cli.exe\"", {}},
};
// Case names become test names: unique, only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, CommandLine, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
