/*
 * Reads a signed number from a fixed place in the argument, not from behind the word found:
 * "PORT12" gives 12, "/PORT2" gives 0 because "T2" is read.
 */
#include "PortOption.h"

namespace {

// The two characters that carry the number: positions 5 and 6, counted from 1.
constexpr size_t NumberStart = 4;
constexpr size_t NumberWidth = 2;

}  // namespace

std::optional<int32_t> ParsePortOption(std::string_view firstArgument) {
  if (firstArgument.find("PORT") == std::string_view::npos) return std::nullopt;
  std::string_view digits =
      firstArgument.size() > NumberStart ? firstArgument.substr(NumberStart, NumberWidth) : std::string_view{};
  size_t i = 0;
  while (i < digits.size() && digits[i] == ' ') ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  int32_t value = 0;
  // At most two digits arrive here, so the value stays within 99 and cannot overflow.
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) value = value * 10 + (digits[i] - '0');
  return negative ? -value : value;
}
