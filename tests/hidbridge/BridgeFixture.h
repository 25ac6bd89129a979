// A fresh bridge state and a folder of virtual devices for every test.
// The devices that tests name with Name() are of the form the test sets,
// the Unix socket unless it sets another.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>

#include "BridgeState.h"
#include "HidBridge.h"
#include "TestDevice.h"

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBridgeState();
    ::setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
  }
  void TearDown() override { ResetBridgeState(); }

  TestDevice& AddDevice(const std::string& name, std::optional<std::string> info,
                        TestDevice::Handler handler = nullptr) {
    devices.push_back(std::make_unique<TestDevice>(dir.File(name), std::move(info), std::move(handler)));
    return *devices.back();
  }
  // A device's file name: base and the form's suffix.
  std::string Name(const std::string& base) const { return base + form; }

  Instrument& AddInstrument() {
    Instrument& instrument = instruments.emplace_back();
    AddDevice(Name("instrument"), InfoText(), instrument.Handler());
    return instrument;
  }
  // The one instrument of the folder, found and open as the current device.
  Instrument& OpenInstrument() {
    Instrument& instrument = AddInstrument();
    EXPECT_EQ(HID_FindDevices(), 1);
    EXPECT_EQ(HID_Open(0), 1);
    return instrument;
  }

  // The form of the devices named with Name(): ".sock" (a Unix socket) or
  // ".tcp" (the TCP form, whose file holds the port).
  std::string form = ".sock";
  TempDir dir;
  std::list<Instrument> instruments;  // outlive the devices that serve them
  std::vector<std::unique_ptr<TestDevice>> devices;
};
