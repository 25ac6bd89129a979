// The USB link with no adapter driver library on the search path (so the
// kernel's driver serves the adapters, here of an empty system tree), and the
// real bridge library beside the program (when it is built): nothing there
// means a quiet false; the real library binds all six entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Bridge.h"
#include "D2xx.h"
#include "LinkTestSupport.h"

namespace {

class UsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    LinkStartup();
    // The bridge sees only the (empty) folder of virtual devices.
    setenv("HIDBRIDGE_VIRTUAL_DIR", dir.path().c_str(), 1);
    unsetenv("FAKE_FTD2XX_DIR");
    // No adapter of this machine takes part.
    setenv("LINEWRIGHT_SYSROOT", dir.path().c_str(), 1);
    LogObserver = [this](int32_t level, const std::string& text) { log.push_back({level, text}); };
  }
  void TearDown() override {
    LinkShutdown();
    ResetLink();
    unsetenv("LINEWRIGHT_SYSROOT");
  }
  TempDir dir;
  std::vector<LogLine> log;
};

TEST_F(UsbLink, NeitherAdapterNorHidDeviceFailsWithoutAWord) {
  EXPECT_FALSE(OpenLink(0));
  EXPECT_EQ(d2xx::Bound, d2xx::Backend::KernelDriver);
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_TRUE(log.empty());
  CloseLink();
  EXPECT_EQ(ActivePort, -1);
}

TEST_F(UsbLink, RealBridgeBindsEachEntryPointToItsFunction) {
  ASSERT_TRUE(BindBridge());
  const std::pair<void*, const char*> entries[] = {
      {reinterpret_cast<void*>(BridgeFindDevices), "HID_FindDevices"},
      {reinterpret_cast<void*>(BridgeOpen), "HID_Open"},
      {reinterpret_cast<void*>(BridgeClose), "HID_Close"},
      {reinterpret_cast<void*>(BridgeGetFullName), "HID_GetFullName"},
      {reinterpret_cast<void*>(BridgeGetData), "GetData"},
      {reinterpret_cast<void*>(BridgeWriteData), "WriteData"}};
  for (const auto& [bound, name] : entries) {
    SCOPED_TRACE(name);
    EXPECT_NE(bound, nullptr);
    EXPECT_EQ(bound, dlsym(BridgeModule, name));
  }
}

}  // namespace
