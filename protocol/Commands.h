// The bytes the instruments of types 1 to 8 understand and answer, and the
// fixed parts of the version command and the named transfers. Shared by the
// protocol code and the simulator, so both speak from one list.
#pragma once

#include <cstdint>
#include <string_view>

// Command letters, PC to instrument.
inline constexpr uint8_t CmdAddressBlock = 'I';  // send the 6-byte address block
inline constexpr uint8_t CmdReadArea = 'u';      // letter of a memory read (ends the access preamble)
inline constexpr uint8_t CmdWriteArea = 'U';     // letter of a memory write (ends the access preamble)
inline constexpr uint8_t CmdGo = 'U';            // go-byte: start sending the block that was asked for
inline constexpr uint8_t CmdAccess = 'M';        // open a memory access (the preamble's first byte)
inline constexpr uint8_t CmdDataWrite = 'X';     // type 8: the data bytes of a write follow
inline constexpr uint8_t CmdDataRead = 'x';      // type 8: send the data bytes of a read
inline constexpr uint8_t CmdSave = 'S';          // store what was written into permanent memory
inline constexpr uint8_t CmdProbe = 0x00;        // ready probe: are you done storing?

// Answers, instrument to PC.
inline constexpr uint8_t AnsAccess = 'M';     // types 1 to 5: access accepted, the challenge follows
inline constexpr uint8_t AnsDataWrite = 'X';  // type 8: ready for the data bytes of a write
inline constexpr uint8_t AnsSaveAsked = 'S';  // type 8: save asked, waiting for the confirmation byte
inline constexpr uint8_t AnsSaved = 't';      // type 8: confirmation taken, storing
inline constexpr uint8_t AnsReady = 0xFF;     // answer to the probe once the instrument is ready again

// Identification: 'V' and a zero byte; the answer is at most 32 bytes.
inline constexpr std::string_view VersionCommand{"V\0", 2};
inline constexpr uint32_t VersionAnswerMax = 32;
inline constexpr uint8_t VersionLineFeed = 0x0A;  // the instrument's line break; it and 9 bytes after it go
inline constexpr uint8_t VersionFiller = 0xFF;    // a first byte 0xFF marks two bytes that are no text

// Named transfers on a byte link.
inline constexpr uint16_t NamedLengthOpen = 0xFFFF;  // length word: no length, data end with the zero byte
inline constexpr uint8_t NamedDataEnd = 0x00;        // the last data byte of an answer without length
inline constexpr uint32_t NamedTrailerLength = 8;    // bytes after the data of an answer with length
