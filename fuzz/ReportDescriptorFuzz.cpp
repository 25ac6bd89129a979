// The report descriptor of a hidraw node: the parser of its top-level
// collections alone, and the device search of the bridge library over one
// node whose descriptor it is.
//
// The search runs on the hidraw backend with hidapi's calls replaced (its
// seam, HidapiCalls) by one node that always opens, its descriptor a real
// file in a system tree of the fuzzer's own (LINEWRIGHT_SYSROOT); reading the
// file, the parser and HID_FindDevices run unchanged.
//
// Input: the descriptor's bytes.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BridgeState.h"
#include "Check.h"
#include "HidBridge.h"
#include "backends/HidapiBackend.h"
#include "backends/ReportDescriptor.h"

namespace {

constexpr const char* NodePath = "/dev/hidraw0";

// <root>/sys/class/hidraw/hidraw0/device/report_descriptor, in a folder of
// its own for the life of the fuzzer, removed at its end.
struct Sysfs {
  std::string root;
  std::vector<std::string> folders;  // from the outermost in
  std::string file;
  Sysfs() {
    std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lw-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    std::string folder = root;
    for (const char* part : {"sys", "class", "hidraw", "hidraw0", "device"}) {
      folder += std::string("/") + part;
      if (mkdir(folder.c_str(), 0700) != 0) std::abort();
      folders.push_back(folder);
    }
    file = folder + "/report_descriptor";
  }
  ~Sysfs() {
    unlink(file.c_str());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->c_str());
    rmdir(root.c_str());
  }
};

// One node, listed once; its handle is any non-null pointer.
int openHandles = 0;
char handle;
hid_device_info* Enumerate(unsigned short, unsigned short) {
  static char path[] = "/dev/hidraw0";
  static hid_device_info info{};
  info.path = path;
  return &info;
}
void FreeEnumeration(hid_device_info*) {}
hid_device* OpenPath(const char*) {
  ++openHandles;
  return reinterpret_cast<hid_device*>(&handle);
}
void Close(hid_device*) { --openHandles; }
int ReadTimeout(hid_device*, unsigned char*, size_t, int) { return 0; }
int Write(hid_device*, const unsigned char*, size_t length) { return static_cast<int>(length); }
int GetProductString(hid_device*, wchar_t* text, size_t) {
  text[0] = 0;
  return 0;
}
const wchar_t* Error(hid_device*) { return L"fuzz"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sysfs sysfs;

  const auto collections = TopLevelCollections(data, size);
  // Every collection needs its Collection and End Collection items.
  if (collections) FUZZ_CHECK(collections->size() <= size / 2);
  // The same input gives the same answer.
  FUZZ_CHECK(TopLevelCollections(data, size) == collections);

  FILE* file = std::fopen(sysfs.file.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  ResetBridgeState();
  unsetenv("HIDBRIDGE_VIRTUAL_DIR");
  Hidapi = {Enumerate, FreeEnumeration, OpenPath, Close, ReadTimeout, Write, GetProductString, Error};
  setenv("LINEWRIGHT_SYSROOT", sysfs.root.c_str(), 1);
  const int found = HID_FindDevices();
  // Retained: one slot for each instrument collection at the top level.
  const long instruments =
      collections ? std::count(collections->begin(), collections->end(), TopLevelCollection{0xFF00, 0x0001}) : 0;
  FUZZ_CHECK(found == std::min<long>(instruments, DeviceSlots));
  for (int i = 0; i < found; ++i) FUZZ_CHECK(DeviceTable[i] && DeviceTable[i]->path == NodePath);
  FUZZ_CHECK(CurrentDevice == nullptr && openHandles == 0);
  ResetBridgeState();
  ResetHidapiBackend();
  unsetenv("LINEWRIGHT_SYSROOT");
  return 0;
}
