// The bridge binding against a scripted libhidbridge.so that lies beside
// this test program: the symbol search, binding, the request reports and
// data blocks, the reply buffer, and the HID link through OpenLink.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Allgemein.h"
#include "Bridge.h"
#include "LinkTestSupport.h"
#include "ScriptedBridge.h"
#include "Transport.h"

namespace {

// The data block of a named write without data bytes.
const std::vector<uint8_t> EmptyBlock(10, 0);

// The names of a library's dynamic symbols in table order, read from the file
// on disk through its section headers.
std::vector<std::string> DynamicSymbolNames(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is read as a 64-bit ELF image in the machine's own byte order. These pointers lead
  // into the buffer, so it must not change while they are in use.
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
  std::vector<std::string> names;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its strings, and st_name
    // is an offset into that section.
    const char* strings = file.data() + sections[sections[i].sh_link].sh_offset;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    // Nothing is filtered out: the nameless first entry, variables and undefined symbols are
    // listed too, so a position in the result is the position in the table.
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) names.emplace_back(strings + syms[k].st_name);
  }
  return names;
}

// Gives names.size() for a name that is not there; callers check for that before they compare
// positions.
size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

class FindExportIn : public ::testing::TestWithParam<const char*> {};

TEST_P(FindExportIn, TheLastMatchingFunctionInTableOrderWins) {
  void* module = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto names = DynamicSymbolNames(GetParam());
  const size_t first = IndexOf(names, "Probe_Alpha_First"), second = IndexOf(names, "Probe_Alpha_Second");
  ASSERT_LT(first, names.size());
  ASSERT_LT(second, names.size());
  // The linker may order the table differently from the source, so the expected winner is worked
  // out from the file. With First at position 7 and Second at 5, First is the later one and 1 is
  // expected, the number that function returns.
  const int expected = second > first ? 2 : 1;

  auto* found = reinterpret_cast<int (*)()>(FindExport(module, "Alpha"));
  ASSERT_NE(found, nullptr);
  // Alpha_Table contains the searched text as well, but it is data, and the result is about to be
  // called as a function.
  EXPECT_NE(reinterpret_cast<void*>(found), dlsym(module, "Alpha_Table")) << "took a variable";
  EXPECT_EQ(found(), expected);
  EXPECT_EQ(FindExport(module, "HID_Open"), dlsym(module, "HID_Open"));
  EXPECT_EQ(FindExport(module, "WriteData"), dlsym(module, "WriteData"));
  EXPECT_EQ(FindExport(module, "Gamma"), nullptr);
  EXPECT_EQ(FindExport(module, "alpha"), nullptr) << "the search is case-sensitive";
  EXPECT_EQ(FindExport(nullptr, "Alpha"), nullptr);
  dlclose(module);
}

// The hash style affects the symbol order: a GNU hash table needs its symbols grouped by bucket, a
// SysV one does not. The search has to hold for both.
INSTANTIATE_TEST_SUITE_P(HashStyles, FindExportIn, ::testing::Values(SCRIPTED_GNU_PATH, SCRIPTED_SYSV_PATH));

class BridgeLink : public ::testing::Test {
 protected:
  // BindBridge has to come before the dlsym below, which needs BridgeModule. If an ASSERT fails
  // here, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    ResetLink();
    LinkStartup();
    LogObserver = [this](int32_t level, const std::string& text) { log.push_back({level, text}); };
    // Kept short so that a receive which gets nothing ends soon.
    ReplyTimeout = 40;
    ASSERT_TRUE(BindBridge());
    auto stateOf = reinterpret_cast<ScriptStateFunction>(dlsym(BridgeModule, "Script_State"));
    ASSERT_NE(stateOf, nullptr);
    // Through this pointer the tests set what the library answers and read what it was given. The
    // state may still hold an earlier test's values, so it is set back to its defaults next.
    script = stateOf();
    *script = ScriptedBridgeState{};
    HidReply.clear();
  }
  void TearDown() override {
    LinkShutdown();
    ResetLink();
  }
  // Pads the given bytes with zeros to the 64 bytes of a report, so a test writes out only the
  // part that matters.
  static std::vector<uint8_t> Report(std::vector<uint8_t> head) {
    head.resize(64, 0);
    return head;
  }
  std::vector<uint8_t> LastRequest() const {
    return script->requests.empty() ? std::vector<uint8_t>{}
                                    : std::vector<uint8_t>(script->requests.back().begin(), script->requests.back().end());
  }

  ScriptedBridgeState* script = nullptr;
  std::vector<LogLine> log;
};

TEST_F(BridgeLink, BindsTheLibraryBesideTheProgramAndBindsAgainToTheSame) {
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process,
  // and the same one that loading it gave. It still counts as a reference, hence the dlclose.
  void* beside = dlopen(SCRIPTED_GNU_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(BridgeModule, beside);
  dlclose(beside);
  // The entry points are kept so that they can be compared after the second binding.
  const auto entries = std::make_tuple(BridgeFindDevices, BridgeOpen, BridgeClose, BridgeGetFullName, BridgeGetData,
                                       BridgeWriteData);
  EXPECT_EQ(reinterpret_cast<void*>(BridgeOpen), dlsym(BridgeModule, "HID_Open"));
  EXPECT_EQ(reinterpret_cast<void*>(BridgeGetData), dlsym(BridgeModule, "GetData"));
  script->devices = {"a"};
  EXPECT_EQ(BridgeFindDevices(), 1);
  void* module = BridgeModule;
  ASSERT_TRUE(BindBridge());
  EXPECT_EQ(BridgeModule, module);
  EXPECT_EQ(std::make_tuple(BridgeFindDevices, BridgeOpen, BridgeClose, BridgeGetFullName, BridgeGetData,
                            BridgeWriteData),
            entries);
  // The count runs on over searches, 1 and then 2 with a single device. A freshly loaded library
  // would have started at 1 again.
  EXPECT_EQ(BridgeFindDevices(), 2) << "the library's device table survives binding again";
}

TEST_F(BridgeLink, RequestReportsCarryTheNameAndItsLength) {
  // The exchange is made to fail, but the request is recorded all the same, and only that matters
  // here.
  script->getDataResult = 0;
  HidCommand("WRITE");
  // The second byte is the name's length plus 2: 7 for the five letters of WRITE, 11 for the nine
  // characters of WRITE_012 below.
  EXPECT_EQ(LastRequest(), Report({0, 7, 'W', 'R', 'I', 'T', 'E'}));
  EXPECT_EQ(script->lastTimeout, 2000u);
  HidWriteNamed("WRITE_012", EmptyBlock, 20, 0);
  EXPECT_EQ(LastRequest(), Report({0, 11, 'W', 'R', 'I', 'T', 'E', '_', '0', '1', '2'}));
  // The longest name that fits: 61 + 2 = 63 in the length byte, the name in bytes 2 to 62, and a
  // zero left in byte 63.
  const std::string longest(61, 'N');
  HidCommand(longest);
  EXPECT_EQ(LastRequest()[1], 63);
  EXPECT_EQ(LastRequest()[63], 0);
}

TEST_F(BridgeLink, NameTooLongForAReportIsNotSent) {
  // The script would answer successfully, so the zeros below can come only from the name or flags
  // being turned down beforehand.
  script->getDataResult = 13;
  script->reply = {0, 3, 'A', 'C', 'K'};
  // Old content, to show that a refused command empties the reply as well.
  HidReply = {1, 2, 3};
  const std::string tooLong(62, 'N');
  EXPECT_EQ(HidCommand(tooLong), 0);
  EXPECT_TRUE(HidReply.empty());
  EXPECT_EQ(HidWriteNamed(tooLong, EmptyBlock, 20, 0), 0);
  // 256 cut to one byte would be 0 and pass for no flags.
  EXPECT_EQ(HidWriteNamed("WRITE_012", EmptyBlock, 20, 256), 0) << "flags travel as one byte";
  EXPECT_TRUE(script->requests.empty());
}

struct ReplyCase {
  const char* name;
  bool swapWords;
  std::vector<uint8_t> stream;
  int getData;
  uint16_t result;
  std::vector<uint8_t> kept;  // HidReply afterwards (only its size when empty and result > 0)
};
// Lets gtest print the case's name in a failure instead of the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class HidReplies : public BridgeLink, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HidReplies, LengthWordPlusOneIsKept) {
  const ReplyCase& c = GetParam();
  SwapWords = c.swapWords;
  script->reply = c.stream;
  script->getDataResult = c.getData;
  EXPECT_EQ(HidCommand("VER"), c.result);
  EXPECT_EQ(HidReply.size(), c.result);
  // An empty kept with a result above 0 means that only the size is checked, as in the 65535 case,
  // where the reply fills the whole buffer.
  if (!c.kept.empty() || c.result == 0) {
    EXPECT_EQ(HidReply, c.kept);
  }
}

// A length word of 3 keeps 3 + 1 = 4 bytes, so the K of ACK is left out. With swapped words the
// low byte comes first. A GetData result of 2 keeps two bytes whatever the word says, here 0x0707.
// For 0xFFFF, adding 1 would wrap to 0 in 16 bits, so the size is held to HidReplyCapacity.
INSTANTIATE_TEST_SUITE_P(
    Cases, HidReplies,
    ::testing::Values(ReplyCase{"Ack", false, {0, 3, 'A', 'C', 'K', 1, 2}, 13, 4, {0, 3, 'A', 'C'}},
                      ReplyCase{"AckLowByteFirst", true, {3, 0, 'A', 'C', 'K'}, 13, 4, {3, 0, 'A', 'C'}},
                      ReplyCase{"FailedExchangeLeavesItEmpty", false, {0, 3, 'A', 'C', 'K'}, 0, 0, {}},
                      ReplyCase{"ResultTwoKeepsTwo", false, {7, 7}, 2, 2, {7, 7}},
                      ReplyCase{"WordOf65535IsHeldToTheBuffer", false, {0xFF, 0xFF}, 9,
                                static_cast<uint16_t>(HidReplyCapacity), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeLink, DataBlockOfANamedWriteGoesOutAsItStands) {
  script->writeDataResult = 3;
  // The result of the library's WriteData is handed back unchanged; 20 and 0 arrive there as
  // timeout and flags.
  EXPECT_EQ(HidWriteNamed("WRITE_012", EmptyBlock, 20, 0), 3);
  EXPECT_EQ(script->lastBlock, EmptyBlock);
  EXPECT_EQ(script->lastTimeout, 20u);
  EXPECT_EQ(script->lastFlags, 0);
  // Thirteen bytes with zeros at the end: the block must be neither cut, padded nor given another
  // length word.
  const std::vector<uint8_t> block{0, 3, 0x01, 0x02, 0xFF, 0x02, 0x01, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(HidWriteNamed("WRITE_012", block, 20, 0), 3);
  EXPECT_EQ(script->lastBlock, block);
}

TEST_F(BridgeLink, OpenLinkTakesTheFirstDeviceWithTheMarkerAnywhereInItsName) {
  // The first name lacks the marker, the second has it in the middle and the third at the start.
  // Index 1 must win, so neither the position within the name nor a later match counts.
  script->devices = {"Other device", "xxKalmitronVA-7yy", "KalmitronVA 2"};
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(script->openedIndex, 1);
  EXPECT_EQ(ActivePort, 0);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_NE(BridgeModule, nullptr);
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "HID connected xxKalmitronVA-7yy"}}));

  // The transport offers the reply after its length word, without using it up.
  script->reply = {0, 6, 'A', 'B', 0, 'C', 'D'};
  script->getDataResult = 16;
  EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
  // The word 6 keeps 7 bytes, and without the two of the word itself 5 are offered.
  EXPECT_EQ(LinkInputCount(), 5);
  uint8_t first[8] = {}, again[8] = {};
  EXPECT_EQ(ReadBytes(first, 8), 5);
  EXPECT_EQ(ReadBytes(again, 8), 5);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 5), std::vector<uint8_t>(again, again + 5));
  // Over HID only the named command sent by SendText goes out; the raw sends report 0 bytes.
  EXPECT_EQ(SendBytes(first, 2), 0);
  EXPECT_EQ(SendByte(1), 0);
  // ReceiveUntil takes the reply once and ends, terminator or not.
  uint8_t buffer[8] = {};
  // The bytes A, B and the zero make 3. The rest is not used up or dropped as on the other links:
  // the next call starts at A again and, finding no 0x7E, gives all 5.
  EXPECT_EQ(ReceiveUntil(buffer, 8, 0x00), 3u);
  EXPECT_EQ(ReceiveUntil(buffer, 8, 0x7E), 5u);
  EXPECT_EQ(ReceiveCount(buffer, 2), 2u);
  PurgeLink();
  EXPECT_EQ(LinkInputCount(), 0);
  EXPECT_FALSE(ReceiveByte());

  CloseLink();
  EXPECT_EQ(script->closeCalls, 1);
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(BridgeModule, nullptr);
  // With no link open, a second close must not reach the library.
  CloseLink();
  EXPECT_EQ(script->closeCalls, 1);
}

TEST_F(BridgeLink, EachSearchStartsFromAnEmptyTable) {
  // Ten slots left by earlier searches, their device gone (unplugged, and
  // back under another device path).
  script->table.assign(10, "");
  script->devices = {"KalmitronVA 2"};
  ASSERT_TRUE(OpenLink(0));
  // UnInit and Init clear the ten old slots before the two searches. Without them the device would
  // be found behind those slots, at index 10 instead of 0.
  EXPECT_EQ(script->calls, (std::vector<std::string>{"UnInit", "Init", "FindDevices", "FindDevices"}));
  EXPECT_EQ(script->openedIndex, 0);
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "HID connected KalmitronVA 2"}}));
}

TEST_F(BridgeLink, TheSecondSearchCountsTheEntriesSearched) {
  // The instrument is found only by the second search (it could not be
  // opened at the first): the table then holds one entry of the first search
  // and two of the second.
  script->searches = {{"Other device"}};
  // Answers the second search, as searches holds a list for the first one only. The table becomes
  // "Other device", "Other device", "xKalmitronVA", so the match is at index 2, which a loop over
  // just one or two entries would miss.
  script->devices = {"Other device", "xKalmitronVA"};
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(script->openedIndex, 2);
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "HID connected xKalmitronVA"}}));
}

struct HidOpenFailure {
  const char* name;
  std::vector<std::string> devices;
  // What the library's open call returns. It plays no part in the cases where no device matches.
  int openResult;
};
void PrintTo(const HidOpenFailure& c, std::ostream* os) { *os << c.name; }

class HidLinkFails : public BridgeLink, public ::testing::WithParamInterface<HidOpenFailure> {};

TEST_P(HidLinkFails, QuietlyWithNoLinkOpen) {
  script->devices = GetParam().devices;
  // The refusing value 0x100 is not zero, yet its low byte is, so the link must not take every
  // nonzero result as an opened device.
  script->openResult = GetParam().openResult;
  EXPECT_FALSE(OpenLink(0));
  EXPECT_EQ(ActivePort, -1);
  EXPECT_TRUE(log.empty());
}

// "Kalmitron" is only part of the marker and "kalmitronva" differs in case, so neither counts as a
// match.
INSTANTIATE_TEST_SUITE_P(Cases, HidLinkFails,
                         ::testing::Values(HidOpenFailure{"NoDevice", {}, 1},
                                           HidOpenFailure{"NoMarker", {"Kalmitron", "kalmitronva"}, 1},
                                           HidOpenFailure{"OpenRefused", {"KalmitronVA"}, 0x100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeLink, TraceSeesTheNamedCommandAndItsReply) {
  std::vector<std::pair<bool, std::vector<uint8_t>>> seen;
  // The bytes are copied, as the pointer is only lent for the call. The sink refers to the local
  // seen, so it has to be cleared before the test ends and TearDown works on the link.
  TraceSink = [&](bool out, const uint8_t* d, size_t n) { seen.push_back({out, {d, d + n}}); };
  script->reply = {0, 3, 'A', 'C', 'K'};
  script->getDataResult = 13;
  HidCommand("WRITE");
  TraceSink = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_EQ(seen[0].second, Report({0, 7, 'W', 'R', 'I', 'T', 'E'}));
  EXPECT_FALSE(seen[1].first);
  // The request is traced as the full 64-byte report, the reply only as far as it is kept: 3 + 1 =
  // 4 bytes.
  EXPECT_EQ(seen[1].second, (std::vector<uint8_t>{0, 3, 'A', 'C'}));
}

}  // namespace
