// Discovery of the instruments and access to the current device.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "BridgeFixture.h"

namespace {

using Discovery = BridgeTest;

// A search appends to the table and returns the running total, not the number found this time.
// With one device in the folder, two calls return 1 and then 2, and slots 0 and 1 hold separate
// entries with the same path; there is no check for duplicates.
TEST_F(Discovery, FindsTheSameDeviceAgainOnEachCall) {
  AddDevice("a.sock", InfoText());
  EXPECT_EQ(HID_FindDevices(), 1);
  EXPECT_EQ(HID_FindDevices(), 2);
  ASSERT_NE(DeviceTable[0], nullptr);
  ASSERT_NE(DeviceTable[1], nullptr);
  EXPECT_EQ(DeviceTable[0]->path, dir.File("a.sock"));
  EXPECT_EQ(DeviceTable[1]->path, DeviceTable[0]->path);
  EXPECT_EQ(CurrentDevice, nullptr);
}

TEST_F(Discovery, KeepsTheFirstTenInNameOrder) {
  // Created out of order: the table follows the names.
  for (int i = 10; i >= 0; --i) AddDevice("dev" + std::to_string(100 + i) + ".sock", InfoText());
  // Eleven devices are served, dev100 to dev110, for ten slots, so dev110 is the one left out. The
  // numbers all have three digits, which makes name order and numeric order the same.
  EXPECT_EQ(HID_FindDevices(), 10);
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(DeviceTable[i], nullptr);
    EXPECT_EQ(DeviceTable[i]->path, dir.File("dev" + std::to_string(100 + i) + ".sock"));
  }
  // A full table takes nothing more.
  EXPECT_EQ(HID_FindDevices(), 10);
  EXPECT_EQ(DeviceTable[9]->path, dir.File("dev109.sock"));
}

struct UsageCase {
  uint16_t usagePage;
  uint16_t usage;
  bool retained;
};
// Serves both as the test's name and as its text in failure messages. GoogleTest accepts only
// letters, digits and underscores in such names, which this format keeps to: {0xFF00, 1} gives
// PageFF00_Usage0001, 18 characters and well within the buffer.
std::string UsageName(const UsageCase& c) {
  char name[32];
  std::snprintf(name, sizeof name, "Page%04X_Usage%04X", c.usagePage, c.usage);
  return name;
}
// GoogleTest finds this overload by its argument's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << UsageName(c); }

class Usage : public BridgeTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, RetainsOnlyTheVendorCollectionWithUsageOne) {
  AddDevice("a.sock", InfoText(GetParam().usagePage, GetParam().usage));
  EXPECT_EQ(HID_FindDevices(), GetParam().retained ? 1 : 0);
}

// Each refused case differs from the retained one in a single field, so a check that ignored
// either the page or the usage would fail here.
INSTANTIATE_TEST_SUITE_P(Collections, Usage,
                         ::testing::Values(UsageCase{0xFF00, 0x0001, true}, UsageCase{0xFF00, 0x0002, false},
                                           UsageCase{0x0001, 0x0001, false}, UsageCase{0xFF01, 0x0001, false}),
                         [](const auto& info) { return UsageName(info.param); });

TEST_F(Discovery, OnlyTheVirtualFolderIsSearched) {
  AddDevice("a.sock", InfoText());
  ::setenv("HIDBRIDGE_VIRTUAL_DIR", (dir.Path() + "/missing").c_str(), 1);
  // A folder that does not exist counts as an empty one: the total stays 0, which is why the next
  // search returns 1.
  EXPECT_EQ(HID_FindDevices(), 0);
  // The variable is read at each enumeration.
  ::setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
  EXPECT_EQ(HID_FindDevices(), 1);
}

TEST_F(Discovery, OpenRefusesBadIndicesAndEmptySlots) {
  AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  ASSERT_NE(CurrentDevice, nullptr);
  HidDevice* open = CurrentDevice.get();
  // Both kinds of refusal are covered: -1, 10 and 1000 lie outside the ten slots, while 1 and 9
  // lie inside but hold no record.
  for (int index : {-1, 1, 9, 10, 1000}) {
    EXPECT_EQ(HID_Open(index), 0) << index;
    EXPECT_EQ(CurrentDevice.get(), open) << "a refused open leaves the current device";
  }
}

// After HID_UnInit the count no longer tells how many slots are filled: it stays 2 while slots 0
// and 1 are empty. The next search therefore puts its record in slot 2 and returns 3, and slot 0
// remains unusable until HID_Init sets the count back to 0.
TEST_F(Discovery, UnInitReleasesButKeepsTheCount) {
  AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_FindDevices(), 2);
  HID_UnInit();
  EXPECT_EQ(DeviceCount, 2);
  EXPECT_EQ(HID_Open(0), 0);
  EXPECT_EQ(HID_Open(1), 0);
  // Later finds fill the slots after the old count.
  EXPECT_EQ(HID_FindDevices(), 3);
  EXPECT_EQ(HID_Open(0), 0);
  EXPECT_EQ(HID_Open(2), 1);
  // The pointer has to be taken before HID_Init, which clears the slot and with it the table's
  // only reference to the record.
  std::unique_ptr<DeviceRecord> kept(DeviceTable[2]);  // HID_Init leaves it to us
  EXPECT_EQ(HID_Init(), 1);
  EXPECT_EQ(DeviceCount, 0);
  EXPECT_EQ(HID_Open(2), 0);
}

TEST_F(Discovery, InitEmptiesTheTableWithoutReleasing) {
  AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  // Until HID_Init clears the slot, the table and this pointer both refer to the record, so
  // nothing that releases the table's records, such as HID_UnInit, may run in between.
  std::unique_ptr<DeviceRecord> kept(DeviceTable[0]);  // the record is ours to release now
  EXPECT_EQ(HID_Init(), 1);
  EXPECT_EQ(DeviceCount, 0);
  EXPECT_EQ(DeviceTable[0], nullptr);
  EXPECT_EQ(kept->path, dir.File("a.sock")) << "still a live record";
  // The count restarted at 0, so this search returns 1 and fills slot 0 again.
  EXPECT_EQ(HID_FindDevices(), 1);
}

TEST_F(Discovery, CloseEndsTheConnectionAndMayBeRepeated) {
  TestDevice& device = AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  HID_Close();  // nothing open: nothing happens
  // The device's count of ended connections is read before the open, and the wait below asks for
  // one more. Read after the close, it might already include that connection, and the wait would
  // then ask for one too many.
  const int before = device.Finished();
  ASSERT_EQ(HID_Open(0), 1);
  HID_Close();
  EXPECT_EQ(CurrentDevice, nullptr);
  EXPECT_TRUE(device.WaitFinished(before + 1)) << "the device saw its connection end";
  HID_Close();
  EXPECT_EQ(CurrentDevice, nullptr);
}

// There is one current device at a time, so a successful HID_Open of another ends the connection
// of the one before, without a call to HID_Close.
TEST_F(Discovery, OpeningAnotherDeviceClosesTheFirst) {
  TestDevice& first = AddDevice("a.sock", InfoText());
  AddDevice("b.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 2);
  ASSERT_EQ(HID_Open(0), 1);
  const int before = first.Finished();
  ASSERT_EQ(HID_Open(1), 1);
  EXPECT_TRUE(first.WaitFinished(before + 1));
}

struct FullNameCase {
  const char* what;
  int infoLength;      // input_report_length of the info message
  size_t reportSize;   // size of the report the device sends
  int length;          // length the caller passes
  bool read;
};

class FullName : public BridgeTest, public ::testing::WithParamInterface<FullNameCase> {};

TEST_P(FullName, ReadsTheNameFromTheFirstReport) {
  const FullNameCase& c = GetParam();
  Instrument& instrument = instruments.emplace_back();
  // 17 characters and 45 more make 62, so the terminator falls on name[62] and name[63] must keep
  // its '#'.
  instrument.fullName = std::string("KalmitronVA 4000 ") + std::string(45, 'n');  // 62 bytes
  const size_t size = c.reportSize;
  // The handler may hold the instrument by reference: a std::list never moves its elements, and
  // the fixture destroys its devices before its instruments.
  AddDevice("a.sock", InfoText(0xFF00, 1, c.infoLength), [&instrument, size](DeviceConnection& conn) {
    Bytes report = MakeReport(0, Bytes(instrument.fullName.begin(), instrument.fullName.end()));
    // Cuts the 64-byte report to 63 by dropping its last byte, or extends it to 65 with an 'x'; at
    // 64 it stays as it is.
    report.resize(size, 'x');
    conn.Send(report);
    while (conn.Receive()) {
    }
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  char name[70];
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(HID_GetFullName(0, name, c.length), c.read ? 1 : 0);
  // No device is current afterwards, whether the name was read or not.
  EXPECT_EQ(CurrentDevice, nullptr);
  if (c.read) {
    EXPECT_EQ(std::string(name, 62), instrument.fullName);
    EXPECT_EQ(name[62], 0);
  } else {
    EXPECT_EQ(name[0], '#') << "left as it was";
  }
  EXPECT_EQ(name[63], '#') << "63 bytes written at most";
}

// Only 64 throughout succeeds. In "length above 64" the declared length, the report and the
// caller's length agree at 65 and the call still fails, so agreement alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    ReportLengths, FullName,
    ::testing::Values(FullNameCase{"instrument", 64, 64, 64, true},
                      FullNameCase{"short reports declared", 32, 32, 64, false},
                      FullNameCase{"long reports declared", 65, 65, 64, false},
                      FullNameCase{"short report sent", 64, 63, 64, false},
                      FullNameCase{"long report sent", 64, 65, 64, false},
                      FullNameCase{"length above 64", 65, 65, 65, false},
                      FullNameCase{"negative length", 64, 64, -1, false}),
    [](const auto& info) {
      // Test names may not contain spaces: "short report sent" becomes short_report_sent.
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// Unlike HID_Open, which leaves the current device alone when it refuses an index, HID_GetFullName
// closes it even when the slot asked for is empty.
TEST_F(Discovery, FullNameOfAnEmptySlotCloses) {
  AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  char name[63] = {};
  EXPECT_EQ(HID_GetFullName(5, name, 64), 0);
  EXPECT_EQ(CurrentDevice, nullptr);
}

TEST_F(Discovery, GetNameHandsOverLowBytesOfTheProductString) {
  AddDevice("a.sock", InfoText(0xFF00, 1, 64, "Kalmitron \xC3\x84x"));  // "Kalmitron Äx"
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  HidDevice* open = CurrentDevice.get();

  char name[140];
  std::memset(name, '#', sizeof name);
  // A length shorter than the name cuts it without a terminator: five characters are written and
  // name[5] keeps its '#'.
  EXPECT_EQ(HID_GetName(0, name, 5), 1);
  EXPECT_EQ(std::string(name, 6), "Kalmi#");

  std::memset(name, '#', sizeof name);
  EXPECT_EQ(HID_GetName(0, name, 200), 1);
  // The UTF-8 bytes C3 84 are U+00C4, whose low byte C4 is the single byte handed over.
  EXPECT_EQ(std::string(name, 12), "Kalmitron \xC4x");
  // The rest of the 128 bytes is filled with zeros. The length of 200 is cut to 128, so the
  // 140-byte buffer is large enough and has room to show an overrun.
  for (int k = 12; k < 128; ++k) EXPECT_EQ(name[k], 0) << k;
  EXPECT_EQ(name[128], '#') << "at most 128 bytes";
  EXPECT_EQ(CurrentDevice.get(), open) << "a handle of its own";
}

TEST_F(Discovery, GetNameCountsUtf16Units) {
  // U+1F642 is two units, D83D DE42; as one code point its low byte would be 0x42.
  AddDevice("a.sock", InfoText(0xFF00, 1, 64, "x\xF0\x9F\x99\x82y"));
  ASSERT_EQ(HID_FindDevices(), 1);
  char name[6];
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(HID_GetName(0, name, 5), 1);
  // The four units x, 3D, 42 and y are followed by one zero, which makes the five bytes asked for.
  // The explicit size 6 keeps that zero and the '#' in the comparison; without it the expected
  // string would end at the zero.
  EXPECT_EQ(std::string(name, 6), std::string("x\x3D\x42y\0#", 6));
}

// A device that names no product is still retained by the search; only asking for its name fails.
// The other indices are an empty slot, 1, and two outside the table, -1 and 10. No failure touches
// the buffer.
TEST_F(Discovery, GetNameFailsWithoutAProductOrASlot) {
  AddDevice("a.sock", "usage_page=0xFF00\nusage=1\ninput_report_length=64\n");
  ASSERT_EQ(HID_FindDevices(), 1);
  char name[8];
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(HID_GetName(0, name, 8), 0);
  EXPECT_EQ(HID_GetName(-1, name, 8), 0);
  EXPECT_EQ(HID_GetName(1, name, 8), 0);
  EXPECT_EQ(HID_GetName(10, name, 8), 0);
  EXPECT_EQ(std::string(name, 8), "########");
}

TEST_F(Discovery, RawReportsBothWays) {
  Bytes seen;
  std::mutex mutex;
  std::condition_variable got;
  AddDevice("a.sock", InfoText(), [&](DeviceConnection& c) {
    c.Send(MakeReport(0x42, {1, 2, 3}));
    while (std::optional<Bytes> m = c.Receive()) {
      std::lock_guard lock(mutex);
      // Messages are joined in order of arrival, so the 64-byte report and the 2-byte one from
      // TestFunction make the 66 bytes awaited below.
      seen.insert(seen.end(), m->begin(), m->end());
      got.notify_all();
    }
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);

  unsigned char report[64];
  unsigned long done = 99;
  ASSERT_EQ(HID_Read(report, 64, &done), 1);
  EXPECT_EQ(done, 64u);
  EXPECT_EQ(Bytes(report, report + 64), MakeReport(0x42, {1, 2, 3}));

  Bytes out = MakeReport(7, {9, 8});
  ASSERT_EQ(HID_Write(out.data(), 64, &done), 1);
  EXPECT_EQ(done, 64u);
  EXPECT_EQ(TestFunction(0xA5), 2);
  std::unique_lock lock(mutex);
  // The condition is checked under the mutex before any waiting, so messages that came earlier are
  // not missed. The 20 seconds only limit how long a failure takes.
  ASSERT_TRUE(got.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= 66; }));
  EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 64), out);
  EXPECT_EQ(Bytes(seen.begin() + 64, seen.end()), (Bytes{0, 0xA5})) << "two bytes: 0 and the value";
}

TEST_F(Discovery, FindDevicesLeavesNoDeviceOpen) {
  TestDevice& device = AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  // Whether the search finds nothing, something, or has no room left.
  const std::string empty = dir.File("empty");
  // This folder lies inside the searched one, but its name does not end in .sock, so later
  // searches there pass over it.
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(HID_Open(0), 1) << round;
    const int before = device.Finished();
    if (round == 0) ::setenv("HIDBRIDGE_VIRTUAL_DIR", empty.c_str(), 1);
    if (round == 1) ::setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
    if (round == 2) {
      while (DeviceCount < DeviceSlots) ASSERT_GT(HID_FindDevices(), 0);
    }
    const int count = DeviceCount;
    // With one record at the start, round 0 searches the empty folder and stays at 1, round 1
    // finds the device again and returns 2, and round 2 finds the table full and returns
    // DeviceSlots.
    EXPECT_EQ(HID_FindDevices(), round == 0 ? count : round == 1 ? count + 1 : DeviceSlots) << round;
    EXPECT_EQ(CurrentDevice, nullptr) << round;
    EXPECT_TRUE(device.WaitFinished(before + 1)) << round << ": the device saw its connection end";
  }
}

TEST_F(Discovery, NothingOpenNothingMoves) {
  unsigned char report[64] = {};
  unsigned long done = 99;
  EXPECT_EQ(HID_Read(report, 64, &done), 0);
  // A failed read sets the count to 0 instead of leaving the caller's 99.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(HID_Write(report, 64, &done), 0);
  EXPECT_EQ(TestFunction(1), 0);
  Bytes request = RequestReport("READ_012");
  std::vector<unsigned char> reply(15810);
  EXPECT_EQ(GetData(request.data(), reply.data(), 10), 0);
  Bytes block(10, 0);
  EXPECT_EQ(WriteData(request.data(), block.data(), 10, 3), 0);
}

}  // namespace
