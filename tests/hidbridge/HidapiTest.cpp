// The hidraw backend over a fake hidapi: the calls the backend makes are
// replaced by ones that serve scripted nodes, their report descriptors in a
// system tree of the test's own (LINEWRIGHT_SYSROOT). Everything above the calls runs unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BridgeState.h"
#include "HidBridge.h"
#include "TestDevice.h"
#include "backends/HidapiBackend.h"

namespace {

// A node as hidraw shows it.
struct FakeNode {
  bool opens = true;
  std::deque<Bytes> input;    // reports as hidraw delivers them: no report number
  std::vector<Bytes> output;  // what hid_write was given
  std::wstring product = L"KalmitronVA";
  bool productFails = false;
};

struct Listed {
  std::string path;
  uint16_t usagePage;
  uint16_t usage;
};

// The fake's state: what hid_enumerate lists, the nodes, the open handles.
std::vector<Listed> listed;
std::map<std::string, FakeNode> nodes;
int openHandles = 0;

FakeNode& NodeOf(hid_device* device) { return *reinterpret_cast<FakeNode*>(device); }

hid_device_info* FakeEnumerate(unsigned short, unsigned short) {
  hid_device_info* head = nullptr;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    auto* info = new hid_device_info{};
    info->path = strdup(it->path.c_str());
    info->usage_page = it->usagePage;
    info->usage = it->usage;
    info->next = head;
    head = info;
  }
  return head;
}

void FakeFreeEnumeration(hid_device_info* list) {
  while (list) {
    hid_device_info* next = list->next;
    std::free(list->path);
    delete list;
    list = next;
  }
}

hid_device* FakeOpenPath(const char* path) {
  const auto it = nodes.find(path);
  if (it == nodes.end() || !it->second.opens) return nullptr;
  ++openHandles;
  return reinterpret_cast<hid_device*>(&it->second);
}

void FakeClose(hid_device*) { --openHandles; }

int FakeReadTimeout(hid_device* device, unsigned char* data, size_t length, int) {
  FakeNode& node = NodeOf(device);
  if (node.input.empty()) return 0;
  const Bytes report = node.input.front();
  node.input.pop_front();
  const size_t n = std::min(length, report.size());
  std::memcpy(data, report.data(), n);
  return static_cast<int>(n);
}

int FakeWrite(hid_device* device, const unsigned char* data, size_t length) {
  NodeOf(device).output.emplace_back(data, data + length);
  return static_cast<int>(length);
}

int FakeGetProductString(hid_device* device, wchar_t* text, size_t length) {
  FakeNode& node = NodeOf(device);
  if (node.productFails) return -1;
  std::wcsncpy(text, node.product.c_str(), length);
  text[length - 1] = 0;
  return 0;
}

const wchar_t* FakeError(hid_device*) { return L"refused by the fake"; }

const HidapiCalls FakeCalls{FakeEnumerate,    FakeFreeEnumeration, FakeOpenPath,          FakeClose,
                            FakeReadTimeout,  FakeWrite,           FakeGetProductString,  FakeError};

// The instruments' descriptor: vendor page, usage 1, 63 bytes each way.
const Bytes InstrumentDescriptor{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
                       0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
// The vendor page with usage 2 at the top and usage 1 nested in it.
const Bytes NestedUsageOne{0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x02,
                           0x75, 0x08, 0x95, 0x3F, 0x81, 0x02, 0xC0, 0xC0};
const Bytes Mouse{0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x81, 0x02, 0xC0, 0xC0};

class Hidraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBridgeState();
    ::unsetenv("HIDBRIDGE_VIRTUAL_DIR");
    listed.clear();
    nodes.clear();
    openHandles = 0;
    Hidapi = FakeCalls;
    ::setenv("LINEWRIGHT_SYSROOT", root.Path().c_str(), 1);
  }
  void TearDown() override {
    ResetBridgeState();
    EXPECT_EQ(openHandles, 0) << "every handle closed again";
    ResetHidapiBackend();
    ::unsetenv("LINEWRIGHT_SYSROOT");
  }

  // A node with its descriptor in sysfs (none for nullopt), listed by
  // hidapi once for each usage pair given.
  FakeNode& AddNode(const std::string& node, std::optional<Bytes> descriptor,
                    const std::vector<std::pair<uint16_t, uint16_t>>& usages) {
    const std::string path = "/dev/" + node;
    if (descriptor) {
      const std::filesystem::path folder = std::filesystem::path(root.Path()) / "sys/class/hidraw" / node / "device";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "report_descriptor", std::ios::binary)
          .write(reinterpret_cast<const char*>(descriptor->data()), static_cast<std::streamsize>(descriptor->size()));
    }
    for (const auto& [page, usage] : usages) listed.push_back({path, page, usage});
    return nodes[path];
  }

  std::vector<std::string> Table() const {
    std::vector<std::string> paths;
    for (int i = 0; i < DeviceCount; ++i) paths.push_back(DeviceTable[i] ? DeviceTable[i]->path : "");
    return paths;
  }

  TempDir root;
};

TEST_F(Hidraw, RetainsByTheTopLevelCollectionOfTheDescriptor) {
  AddNode("hidraw0", Mouse, {{0x0001, 0x0002}, {0x0001, 0x0001}});
  // hidapi lists the nested vendor usage 1 too; it is no instrument.
  AddNode("hidraw1", NestedUsageOne, {{0xFF00, 0x0002}, {0xFF00, 0x0001}});
  // Listed twice (top level and nested) but one device.
  Bytes twice = InstrumentDescriptor;
  twice.insert(twice.end() - 1, {0x09, 0x01, 0xA1, 0x02, 0xC0});
  AddNode("hidraw2", twice, {{0xFF00, 0x0001}, {0xFF00, 0x0001}});
  AddNode("hidraw3", InstrumentDescriptor, {{0xFF00, 0x0001}});
  EXPECT_EQ(HID_FindDevices(), 2);
  EXPECT_EQ(Table(), (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw3"}));
  EXPECT_EQ(CurrentDevice, nullptr);
}

TEST_F(Hidraw, ANodeWhoseDescriptorCannotBeHadIsSkipped) {
  AddNode("hidraw0", std::nullopt, {{0xFF00, 0x0001}});
  AddNode("hidraw1", Bytes(InstrumentDescriptor.begin(), InstrumentDescriptor.end() - 1), {{0xFF00, 0x0001}});  // left open
  EXPECT_EQ(HID_FindDevices(), 0);
  EXPECT_NE(LastError.find("/dev/hidraw1: malformed report descriptor"), std::string::npos) << LastError;
  AddNode("hidraw2", InstrumentDescriptor, {{0xFF00, 0x0001}}).opens = false;
  EXPECT_EQ(HID_FindDevices(), 0);
  EXPECT_NE(LastError.find("/dev/hidraw2: open: refused by the fake"), std::string::npos) << LastError;
  AddNode("hidraw3", InstrumentDescriptor, {{0xFF00, 0x0001}});
  EXPECT_EQ(HID_FindDevices(), 1);
  EXPECT_EQ(Table(), std::vector<std::string>{"/dev/hidraw3"});
}

TEST_F(Hidraw, ReportNumberZeroLeadsEveryBuffer) {
  FakeNode& node = AddNode("hidraw0", InstrumentDescriptor, {{0xFF00, 0x0001}});
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);

  // hidraw delivers the 63 bytes alone; the buffer gets 0 and then them.
  Bytes report(63);
  for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(0x80 + i);
  node.input = {report, Bytes(10, 0x11), Bytes(64, 0x22)};
  unsigned char buffer[70];
  std::memset(buffer, 0xAA, sizeof buffer);
  unsigned long done = 0;
  ASSERT_EQ(HID_Read(buffer, 64, &done), 1);
  EXPECT_EQ(done, 64u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(Bytes(buffer + 1, buffer + 64), report);
  EXPECT_EQ(buffer[64], 0xAA);

  // A short report: its bytes and nothing else.
  std::memset(buffer, 0xAA, sizeof buffer);
  ASSERT_EQ(HID_Read(buffer, 64, &done), 1);
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(Bytes(buffer, buffer + 11), (Bytes{0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(buffer[11], 0xAA);

  // 64 bytes and the report number do not fit 64: a failure, nothing written.
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(HID_Read(buffer, 64, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(buffer[0], 0xAA);

  // Writes pass the report number on: the kernel drops it before the device.
  Bytes out = MakeReport(7, {1, 2, 3});
  ASSERT_EQ(HID_Write(out.data(), 64, &done), 1);
  EXPECT_EQ(done, 64u);
  EXPECT_EQ(TestFunction(0xA5), 2);
  EXPECT_EQ(node.output, (std::vector<Bytes>{out, Bytes{0, 0xA5}}));
  HID_Close();
}

TEST_F(Hidraw, ProductStringInUtf16Units) {
  FakeNode& node = AddNode("hidraw0", InstrumentDescriptor, {{0xFF00, 0x0001}});
  // U+1F642 is two units, D83D DE42: their low bytes 0x3D and 0x42.
  node.product = L"x\U0001F642y\u00C4";
  ASSERT_EQ(HID_FindDevices(), 1);
  char name[8];
  std::memset(name, '#', sizeof name);
  ASSERT_EQ(HID_GetName(0, name, 7), 1);
  EXPECT_EQ(std::string(name, 8), std::string("x\x3D\x42y\xC4\0\0#", 8));

  node.productFails = true;
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(HID_GetName(0, name, 7), 0);
  EXPECT_EQ(std::string(name, 8), "########");
  EXPECT_NE(LastError.find("product string: refused by the fake"), std::string::npos) << LastError;
}

}  // namespace
