// The few hidapi calls the hidraw backend makes, as one table, so that tests
// put a fake device below the backend and run everything above it unchanged;
// and where it finds the hidraw nodes' report descriptors.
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
// The folder of the hidraw nodes in sysfs; each node's report descriptor is
// <HidrawSysfs>/<node>/device/report_descriptor, <node> being the last part
// of the path hidapi gives ("/dev/hidraw3": "hidraw3").
extern std::string HidrawSysfs;

// Back to hidapi's calls and the real sysfs, for tests.
void ResetHidapiBackend();
