#include "GacCommand.h"

#include <exception>

#include "ByteProtocol.h"
#include "Commands.h"
#include "Firmware.h"
#include "Identification.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Transport.h"

std::array<uint8_t, 6> AddressBlock{};
std::array<uint8_t, 256> MemoryImage{};

namespace {

// One port of the scan: open it and identify. Whatever goes wrong on the way,
// an error of the port included, is this port's failure and no one else's.
bool TryPort(int32_t port) {
  try {
    return OpenLink(port) && CheckVersion();
  } catch (const std::exception& e) {
    Log(1, "port %d: %s", port, e.what());
  } catch (...) {
    Log(1, "port %d: the link failed", port);
  }
  return false;
}

bool Connect() {
  ReplyTimeout = 200;
  IdString.clear();
  const int32_t first = PreferredPort >= 0 ? PreferredPort : 0;
  PreferredPort = -1;
  // A preferred port first, up to LastPort; then, if that did not start at
  // 0, one more pass from 0.
  for (int32_t start : {first, 0}) {
    for (int32_t port = start; port <= LastPort; ++port) {
      if (TryPort(port)) {
        PreferredPort = port;
        return true;
      }
      CloseLink();
    }
    if (first == 0) break;
  }
  return false;
}

bool Save() {
  if (FamilyOf(InstrumentTypeMask) == ByteFamily::DataPhase) {
    // The byte is read before 'S' goes out, so a missing setting never
    // leaves the instrument waiting for it.
    const auto confirm = SaveConfirmByte();
    if (!confirm) {
      Log(1, "setting [%s] %s is missing: the instrument cannot be told to store", FirmwareSection,
          SaveConfirmByteKey);
      return false;
    }
    // -> 'S'; <- 'S'; -> confirmation byte; <- 't'
    SendByte(CmdSave);
    if (!ReceiveByte() || ReceivedByte != AnsSaveAsked) return false;
    SendByte(*confirm);
    if (!ReceiveByte() || ReceivedByte != AnsSaved) return false;
  }
  return WaitReady();
}

}  // namespace

uint16_t AreaAddress() { return static_cast<uint16_t>(AddressBlock[0] | (AddressBlock[1] << 8)); }
uint8_t AreaSize() { return AddressBlock[4]; }

bool GacCommand(uint8_t number) {
  if (ActivePort < 0 && number != G_Connect1) return false;
  if (number == G_Connect1) {
    // The scan closes the old link anyway. One that has gone meanwhile (the
    // instrument unplugged) must not keep the scan from finding it again.
    try {
      if (ActivePort >= 0 && LinkInputCount() != 0) PurgeLink();
    } catch (...) {
      CloseLink();
    }
  } else if (LinkInputCount() != 0) {
    PurgeLink();
  }

  switch (number) {
    case G_Connect1:
      return Connect();
    case G_GetEEPUhrAdr:
      // -> 'I'; <- any; <- the 6 bytes of AddressBlock
      return ReadCommand(AddressBlock.data(), static_cast<uint16_t>(AddressBlock.size()), CmdAddressBlock);
    case G_GetUhr:
      return CheckedRead(CmdReadArea, AreaSize(), MemoryImage.data(), AreaAddress());
    case G_SichereUhrKomplett:
      return Save();
    default:
      return false;
  }
}

void ResetGacState() {
  AddressBlock.fill(0);
  MemoryImage.fill(0);
}
