#include "Bridge.h"

#include <algorithm>

#include "Allgemein.h"
#include "LinkState.h"

void* BridgeModule = nullptr;
std::vector<uint8_t> HidReply;

int (*BridgeFindDevices)() = nullptr;
int (*BridgeOpen)(int) = nullptr;
void (*BridgeClose)() = nullptr;
int (*BridgeGetFullName)(int, char*, int) = nullptr;
int (*BridgeGetData)(unsigned char*, unsigned char*, unsigned long) = nullptr;
int (*BridgeWriteData)(unsigned char*, unsigned char*, unsigned long, unsigned char) = nullptr;
int (*BridgeInit)() = nullptr;
void (*BridgeUnInit)() = nullptr;

namespace {

template <typename F>
void BindEntry(const char* key, F& target) {
  target = reinterpret_cast<F>(FindExport(BridgeModule, key));
}

void Trace(bool out, const uint8_t* data, size_t n) {
  if (TraceSink) TraceSink(out, data, n);
}

}  // namespace

bool BindBridge() {
  BridgeModule = LoadBridgeLibrary();
  if (!BridgeModule) return false;
  BindEntry("FindDevices", BridgeFindDevices);
  BindEntry("Open", BridgeOpen);
  BindEntry("Close", BridgeClose);
  BindEntry("GetFullName", BridgeGetFullName);
  BindEntry("GetData", BridgeGetData);
  BindEntry("WriteData", BridgeWriteData);
  // "HID_Init" is no part of "HID_UnInit", and "UnInit" of no other export.
  BindEntry("HID_Init", BridgeInit);
  BindEntry("UnInit", BridgeUnInit);
  return BridgeGetData != nullptr;
}

std::optional<HidRequest> BuildHidRequest(const std::string& name) {
  if (name.size() > HidMaxNameLength) return std::nullopt;
  // Request report, 64 bytes:
  //   @0       1  report number, 0
  //   @1       1  name length + 2
  //   @2       n  the name's characters
  //   @n+2     1  0, and zeros up to the end of the report
  HidRequest report{};
  report[1] = static_cast<uint8_t>(name.size() + 2);
  std::copy(name.begin(), name.end(), report.begin() + 2);
  return report;
}

uint16_t HidCommand(const std::string& name) {
  auto request = BuildHidRequest(name);
  if (!request || !BridgeGetData) {
    HidReply.clear();  // nothing sent: like a failed exchange, no bytes offered
    return 0;
  }
  Trace(true, request->data(), request->size());
  HidReply.assign(HidReplyCapacity, 0);
  const uint16_t r = static_cast<uint16_t>(BridgeGetData(request->data(), HidReply.data(), HidGetDataTimeout));
  if (r <= 2) {
    HidReply.resize(r);
    Trace(false, HidReply.data(), HidReply.size());
    return r;
  }
  // Reply stream:
  //   @0   2  length word L, in the instrument's word order
  //   @2   L  the reply data, then the closing bytes of the exchange
  // Kept are the length word and L - 1 bytes after it. A word of 65535 would
  // reach past the 16-bit range and the buffer: it is held to the buffer.
  const uint16_t word = WordOrder(static_cast<uint16_t>(HidReply[0] | (HidReply[1] << 8)));
  const size_t length = std::min<size_t>(size_t{word} + 1, HidReply.size());
  HidReply.resize(length);
  Trace(false, HidReply.data(), HidReply.size());
  return static_cast<uint16_t>(length);
}

uint16_t HidWriteNamed(const std::string& name, std::vector<uint8_t> block, uint16_t timeout, uint16_t flags) {
  auto request = BuildHidRequest(name);
  if (!request || !BridgeWriteData || flags > 0xFF) return 0;
  Trace(true, request->data(), request->size());
  Trace(true, block.data(), block.size());
  return static_cast<uint16_t>(
      BridgeWriteData(request->data(), block.data(), timeout, static_cast<unsigned char>(flags)));
}
