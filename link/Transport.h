// Byte transport over the three link kinds. Every operation looks at
// ActivePort and FtHandle on each call and goes to the COM port, the USB
// serial adapter or the HID bridge. None of them logs.
//
// COM port failures raise EComPort; an adapter whose queue can no longer be
// queried ends the operation with EAbort (the silent abort).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The byte taken by the last successful ReceiveByte.
extern uint8_t ReceivedByte;

int32_t LinkInputCount();
// Sends all bytes of the text, zero bytes included; returns the count sent.
int32_t SendText(const std::string& text);
int32_t SendBytes(const uint8_t* buffer, int32_t n);
// Moves at most n waiting bytes into the buffer without waiting.
int32_t ReadBytes(uint8_t* buffer, int32_t n);
void PurgeLink();
// Timed receive of at most n bytes that ends early after the terminator
// (stored and counted). Polls every 20 ms; each chunk restarts the wait.
uint32_t ReceiveUntil(uint8_t* buffer, uint32_t n, uint8_t terminator);
// Timed receive of n bytes, taken in one read at the end; every change of the
// waiting count seen moves the deadline out by 50 ms.
uint32_t ReceiveCount(uint8_t* buffer, uint32_t n);
int32_t SendByte(uint8_t b);
bool ReceiveByte();
