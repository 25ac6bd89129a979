/*
 * Holds the values that the link code shares, and the log, which formats a line once and hands it
 * to LogObserver at each level and to StatusSink at level 0 or below.
 */
#include "LinkState.h"

#include <cstdarg>
#include <cstdio>

int32_t ActivePort = -1;
int32_t ReplyTimeout = 0;
int32_t TimeoutScale = 100;
int32_t LastPort = 2;
int32_t PreferredPort = 0;
TComPort* SerialPort = nullptr;
void* FtHandle = nullptr;
std::function<void(const std::string&)> StatusSink;
std::function<void(bool, const uint8_t*, size_t)> TraceSink;
std::function<void(int32_t, const std::string&)> LogObserver;

std::string IdString;
std::atomic<uint8_t> InstrumentType{0};
uint16_t InstrumentTypeMask = 0;
bool SwapWords = false;
std::string NameTerminator;

void Log(int32_t level, const char* format, ...) {
  if (!LogObserver && (!StatusSink || level > 0)) return;  // dropped unformatted
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measuring uses up a va_list, so this pass runs on the copy and args stays fresh for the second
  // one.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The + 1 makes room for the closing zero; without it the last character would be lost.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  if (LogObserver) LogObserver(level, text);
  if (level <= 0 && StatusSink) StatusSink(text);
}

uint16_t WordOrder(uint16_t value) {
  if (SwapWords) return value;  // the instrument sends low byte first, as the PC keeps it
  // Swaps the two bytes: 0x1234 becomes 0x3412.
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

void ResetLinkState() {
  ActivePort = -1;
  ReplyTimeout = 0;
  TimeoutScale = 100;
  LastPort = 2;
  PreferredPort = 0;
  FtHandle = nullptr;
  StatusSink = nullptr;
  LogObserver = nullptr;
  IdString.clear();
  InstrumentType = 0;
  InstrumentTypeMask = 0;
  SwapWords = false;
  NameTerminator.clear();
}
