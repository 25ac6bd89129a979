// The named-transfer protocol of types 9 and 10: a command name goes out as
// text, one block of data comes back.
//
// Over the HID bridge (type 10): one HidCommand exchange; the reply's data
// are read out of HidReply. Over a byte link (type 9): the name and
// NameTerminator go out with SendText, and the answer is
//
//   offset  width  content
//   0       2      length L, put into order by WordOrder (type 9: high byte first)
//   2       L      data
//   2+L     8      trailer, read and dropped
//
// or, with L = 0xFFFF, data up to and including a 0x00 byte and no trailer.
//
// Nothing is retried or logged; link errors pass to the caller. Which of the
// two an instrument speaks is its family's (ModelFamily.h: NamedTransfer).
#pragma once

#include <cstdint>
#include <string>

// Send the name and store at most capacity bytes of the answer in the
// buffer. Return the number stored (0 when nothing came); the caller judges.
int32_t NamedTransferOverLink(uint8_t* buffer, int32_t capacity, const std::string& name);
int32_t NamedTransferOverHid(uint8_t* buffer, int32_t capacity, const std::string& name);
