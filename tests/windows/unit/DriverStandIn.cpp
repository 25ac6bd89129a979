// A DLL with the eleven functions of the USB serial adapter driver, none of
// them doing anything: the file that a working folder might hold under the
// driver's name.
#include <cstdint>

extern "C" {
__declspec(dllexport) uint32_t FT_ListDevices(void*, void*, uint32_t) { return 1; }
__declspec(dllexport) uint32_t FT_OpenEx(void*, uint32_t, void**) { return 1; }
__declspec(dllexport) uint32_t FT_SetBaudRate(void*, uint32_t) { return 1; }
__declspec(dllexport) uint32_t FT_SetTimeouts(void*, uint32_t, uint32_t) { return 1; }
__declspec(dllexport) uint32_t FT_SetDataCharacteristics(void*, uint8_t, uint8_t, uint8_t) { return 1; }
__declspec(dllexport) uint32_t FT_SetFlowControl(void*, uint16_t, uint8_t, uint8_t) { return 1; }
__declspec(dllexport) uint32_t FT_Close(void*) { return 1; }
__declspec(dllexport) uint32_t FT_GetQueueStatus(void*, uint32_t*) { return 1; }
__declspec(dllexport) uint32_t FT_Read(void*, void*, uint32_t, uint32_t*) { return 1; }
__declspec(dllexport) uint32_t FT_Write(void*, const void*, uint32_t, uint32_t*) { return 1; }
__declspec(dllexport) uint32_t FT_Purge(void*, uint32_t) { return 1; }
}
