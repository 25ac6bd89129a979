// FindExport over the export directory of a real DLL, loaded by Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "Allgemein.h"

namespace {

// TearDown asks module_ because gtest runs it even after a fatal failure in SetUp, when no library
// was loaded.
class FindExportInADll : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("findexport_decoys.dll");
    ASSERT_NE(module_, nullptr) << "findexport_decoys.dll beside the test program";
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  void* ByName(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }
  HMODULE module_ = nullptr;
};

// At least two exports hold the key, AFindDevices and ZFindDevicesLast. An export name table is
// sorted by name, so the A entry comes first and must not end the search.
TEST_F(FindExportInADll, TheLastNameInTheTableThatContainsTheKeyWins) {
  void* found = FindExport(module_, "FindDevices");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, ByName("ZFindDevicesLast"));
  // Calling the result shows that it is the function's entry point, not only an equal address.
  EXPECT_EQ(reinterpret_cast<int (*)()>(found)(), 2);
}

TEST_F(FindExportInADll, AKeyFoundOnceIsThatExport) {
  EXPECT_EQ(FindExport(module_, "Open"), ByName("HID_Open"));
  // One letter more leaves a single match.
  EXPECT_EQ(FindExport(module_, "AFind"), ByName("AFindDevices"));
}

TEST_F(FindExportInADll, NoMatchAndNoModuleGiveNull) {
  EXPECT_EQ(FindExport(module_, "GetData"), nullptr);
  EXPECT_EQ(FindExport(module_, "finddevices"), nullptr);  // the search is case-sensitive
  EXPECT_EQ(FindExport(nullptr, "FindDevices"), nullptr);
}

TEST(FindExport, AModuleWithoutAnExportDirectoryGivesNull) {
  // The test program itself exports nothing.
  EXPECT_EQ(FindExport(GetModuleHandleA(nullptr), "main"), nullptr);
}

}  // namespace
