// The "PORT" option of the first command-line argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// nullopt when the argument holds no "PORT" (upper case, anywhere). Otherwise
// the number read from characters 5 and 6 of the argument (counted from 1 at
// the start of the argument, wherever "PORT" stands): leading blanks and a
// sign are allowed, reading stops at the first other character, no digits
// give 0.
std::optional<int32_t> ParsePortOption(std::string_view firstArgument);

