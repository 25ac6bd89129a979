// Identification of the instrument on the open link: the version command,
// the clean-up of its answer and the model table that turns the text into
// an instrument type and a byte order.
//
// Fills IdString, InstrumentType, InstrumentTypeMask and SwapWords (declared
// with the link state). The three type variables are written together, once,
// after the table has been searched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One row of the model table: the text searched anywhere in the cleaned
// identification, the type it gives and the byte order of its 16-bit values.
// A row with a newFirmwareType looks at the character just before the first
// '.' (the version number): from '5' on it gives that type and byte order.
struct ModelRow {
  std::string_view text;
  uint8_t type;
  bool swapWords;
  uint8_t newFirmwareType = 0;  // 0: the row has no such variant
  bool newFirmwareSwapWords = false;
  char newFirmwareFrom = '5';
};

// Searched in this order; the first row whose text occurs decides.
inline constexpr std::array<ModelRow, 9> ModelTable{{
    {"3150", 1, false},
    {"3250", 2, false},
    {"3350", 3, false},
    {"3450", 4, false},
    {"34QX", 5, false},
    {"Kalm", 6, false, 7, true},
    {"Tess", 8, true},
    {"VR_", 9, false},
    {"KVA-", 10, false},
}};

// The bit of a type in InstrumentTypeMask: 1 << (type - 1), 0 for type 0.
inline constexpr uint16_t TypeBit(uint8_t type) { return type ? static_cast<uint16_t>(1u << (type - 1)) : 0; }

// Asks for the identification and decides the type. True when a row of the
// model table matched. Needs an open link; link errors pass to the caller.
bool CheckVersion();

// The answer as CheckVersion cleans it before it becomes IdString: the line
// feed and the 9 bytes after it cut out, a leading 0xFF pair dropped, a last
// character above 0x80 made a blank. Returns false when 10 characters or
// fewer are left after the line feed cut (the text is then only cut).
bool CleanVersionAnswer(std::string& answer);

struct ModelMatch {
  uint8_t type = 0;  // 0: no row matched
  bool swapWords = false;
};
// The model table searched for the identification text.
ModelMatch FindModel(std::string_view idString);
