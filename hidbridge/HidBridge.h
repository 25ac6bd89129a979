// The twelve functions the bridge library exports, with C linkage. The editor
// binds six of them at run time by a part of their names; nothing else is
// exported.
#pragma once

#ifdef _WIN32
// hidbridge.def names the exports of the DLL.
#define HIDBRIDGE_EXPORT
#else
#define HIDBRIDGE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Device table and the current device.
HIDBRIDGE_EXPORT int HID_Init(void) noexcept;    // empties the table (count 0), releases nothing; 1
HIDBRIDGE_EXPORT void HID_UnInit(void) noexcept; // releases every record; the count stays
HIDBRIDGE_EXPORT int HID_FindDevices(void) noexcept;  // adds the instruments present; the count
HIDBRIDGE_EXPORT int HID_GetName(int index, char* buffer, int count) noexcept;
HIDBRIDGE_EXPORT int HID_Open(int index) noexcept;
HIDBRIDGE_EXPORT void HID_Close(void) noexcept;
HIDBRIDGE_EXPORT int HID_Read(unsigned char* buffer, unsigned long length, unsigned long* done) noexcept;
HIDBRIDGE_EXPORT int HID_Write(unsigned char* buffer, unsigned long length, unsigned long* done) noexcept;
HIDBRIDGE_EXPORT int HID_GetFullName(int index, char* buffer, int length) noexcept;
HIDBRIDGE_EXPORT int TestFunction(unsigned char value) noexcept;

// Named commands over 64-byte reports.
HIDBRIDGE_EXPORT int GetData(unsigned char* request, unsigned char* reply, unsigned long timeout) noexcept;
HIDBRIDGE_EXPORT int WriteData(unsigned char* request, unsigned char* data, unsigned long timeout,
                               unsigned char flags) noexcept;
}
