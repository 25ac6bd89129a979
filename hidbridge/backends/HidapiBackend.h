// The few hidapi calls the hidraw backend makes, as one table, so that tests
// put a fake device below the backend and run everything above it unchanged.
//
// Each node's report descriptor is read from
// /sys/class/hidraw/<node>/device/report_descriptor, <node> being the last
// part of the path hidapi gives ("/dev/hidraw3": "hidraw3"); with
// LINEWRIGHT_SYSROOT=<dir> set, /sys is <dir>/sys, as for the program's own
// lookups.
#pragma once

#include <hidapi.h>

#include <string>

struct HidapiCalls {
  hid_device_info* (*enumerate)(unsigned short vendorId, unsigned short productId);
  void (*freeEnumeration)(hid_device_info* list);
  hid_device* (*openPath)(const char* path);
  void (*close)(hid_device* device);
  int (*readTimeout)(hid_device* device, unsigned char* data, size_t length, int milliseconds);
  int (*write)(hid_device* device, const unsigned char* data, size_t length);
  int (*getProductString)(hid_device* device, wchar_t* text, size_t length);
  const wchar_t* (*error)(hid_device* device);
};

// The calls in use; hidapi's own at load.
extern HidapiCalls Hidapi;

// Back to hidapi's calls, for tests.
void ResetHidapiBackend();
