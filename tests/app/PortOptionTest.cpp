// The "PORT" option of the first command-line argument.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "PortOption.h"

namespace {

struct PortCase {
  const char* argument;
  std::optional<int32_t> port;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << '"' << c.argument << '"'; }

class PortOption : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortOption, ReadsCharactersFiveAndSix) {
  EXPECT_EQ(ParsePortOption(GetParam().argument), GetParam().port) << GetParam().argument;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortOption,
    ::testing::Values(PortCase{"PORT03", 3}, PortCase{"PORT3", 3}, PortCase{"PORT", 0}, PortCase{"PORTab", 0},
                      PortCase{"xPORT12", 0},       // characters 5 and 6 are R and T
                      PortCase{"PORT12", 12}, PortCase{"PORT123", 12}, PortCase{"PORT 7", 7},
                      PortCase{"PORT-4", -4}, PortCase{"PORT+9", 9}, PortCase{"PORT5x", 5}, PortCase{"PORT-", 0},
                      PortCase{"PORT  ", 0}, PortCase{"ABCD42PORT", 42},  // "PORT" anywhere, digits at 5 and 6
                      PortCase{"port03", std::nullopt}, PortCase{"", std::nullopt},
                      PortCase{"COM3", std::nullopt}, PortCase{"POR", std::nullopt}),
    // The row and its argument, every character that is no letter or digit as '_'.
    [](const auto& info) {
      std::string name = std::to_string(info.index) + "_";
      for (const char* c = info.param.argument; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
