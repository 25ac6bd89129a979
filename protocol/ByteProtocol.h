// The byte-command protocol of instrument types 1 to 8: single command
// letters and answer bytes, memory accesses opened by a short preamble and
// guarded by a one-byte checksum.
//
// Every byte goes through SendByte / ReceiveByte / ReceiveCount on the open
// link; each receive waits up to the reply timeout. Protocol failures (a
// missing or wrong answer byte) are results: the operation returns false at
// once and sends nothing more. Errors of the link itself (EComPort, EAbort)
// are not caught here and pass to the caller; so does an ESettingError for a
// malformed firmware setting.
//
// The primitives keep no state between calls.
#pragma once

#include <cstdint>

// How the instrument type (its bit in InstrumentTypeMask) opens a memory access.
enum class ByteFamily {
  Handshake,  // types 1 to 5: 'M' is echoed, then a challenge to answer
  Plain,      // types 6 and 7: any byte answers 'M'
  DataPhase,  // type 8: no command letter after the address, data phase with 'X' / 'x'
};
ByteFamily FamilyOf(uint16_t typeMask);
// Type 9: its link carries bytes, but it speaks named transfers only; every
// memory primitive refuses it without traffic.
inline constexpr uint16_t NamedOnlyTypeBits = 0x0100;

// Sends the letter, takes one answer byte (left in ReceivedByte, not looked
// at) and then n bytes into the buffer. True when all n arrived. n is at most
// 255; a larger n is refused without traffic.
bool ReadCommand(uint8_t* buffer, uint16_t n, uint8_t letter);
// Opens a memory access of n bytes at the address. True when all of it went out.
bool AccessPreamble(uint8_t letter, uint8_t n, uint16_t address);
// Writes n bytes at the address. True when the instrument confirmed the block.
bool CheckedWrite(uint8_t letter, uint8_t n, const uint8_t* data, uint16_t address);
// Reads n bytes from the address into the buffer. True when all arrived and
// (types 1 to 7) their checksum matched. n = 0 succeeds without traffic.
bool CheckedRead(uint8_t letter, uint8_t n, uint8_t* buffer, uint16_t address);
// Probes with 0x00 until the instrument answers 0xFF, for about two seconds.
bool WaitReady();

// How long WaitReady goes on probing.
inline constexpr int32_t ReadyProbeMs = 2000;
