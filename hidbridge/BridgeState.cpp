/*
 * Resetting closes the current device before deleting the table's records, and nulls each slot
 * against a second delete.
 */
#include "BridgeState.h"

DeviceRecord* DeviceTable[DeviceSlots] = {};
int DeviceCount = 0;
std::unique_ptr<HidDevice> CurrentDevice;
std::string LastError;

void ResetBridgeState() {
  CurrentDevice.reset();
  for (DeviceRecord*& slot : DeviceTable) {
    delete slot;
    slot = nullptr;
  }
  DeviceCount = 0;
  LastError.clear();
}
