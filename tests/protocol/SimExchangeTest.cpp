// The exchanges of each protocol family, byte for byte, against the
// simulated instrument on a real pseudo-terminal; every model identified,
// read and saved over the link kinds it is found on; the connect scan.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "Bridge.h"
#include "ByteProtocol.h"
#include "Checksum.h"
#include "ComPort.h"
#include "D2xx.h"
#include "GacCommand.h"
#include "Identification.h"
#include "ImageFrame.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ModelFamily.h"
#include "NamedTransfer.h"
#include "ProtocolFixture.h"
#include "Transport.h"

namespace {

using namespace std::chrono_literals;

struct Wire {
  bool out;  // PC to instrument
  int byte;  // -1: any value
};

// The exchange as the protocol describes it, rendered like the simulator's
// trace; bytes whose value is free are taken from the trace itself.
class Exchange {
 public:
  Exchange& Out(std::initializer_list<int> bytes) { return Add(true, bytes); }
  Exchange& In(std::initializer_list<int> bytes) { return Add(false, bytes); }
  Exchange& Out(const std::vector<uint8_t>& bytes) { return Add(true, bytes); }
  Exchange& In(const std::vector<uint8_t>& bytes) { return Add(false, bytes); }

  std::string Render(const std::vector<sim::TraceEntry>& actual) const {
    std::vector<uint8_t> seen;
    for (const auto& e : actual) seen.insert(seen.end(), e.bytes.begin(), e.bytes.end());
    std::vector<sim::TraceEntry> expected;
    for (size_t i = 0; i < wires_.size(); ++i) {
      sim::TraceEntry e;
      e.toInstrument = wires_[i].out;
      e.bytes = {static_cast<uint8_t>(wires_[i].byte < 0 && i < seen.size() ? seen[i] : wires_[i].byte)};
      expected.push_back(e);
    }
    return sim::RenderTrace(expected);
  }

 private:
  template <typename Bytes>
  Exchange& Add(bool out, const Bytes& bytes) {
    for (int b : bytes) wires_.push_back({out, b});
    return *this;
  }
  std::vector<Wire> wires_;
};

// The n-th byte of the trace, both directions counted.
uint8_t TraceByte(const std::vector<sim::TraceEntry>& trace, size_t n) {
  for (const auto& e : trace) {
    if (n < e.bytes.size()) return e.bytes[n];
    n -= e.bytes.size();
  }
  ADD_FAILURE() << "trace shorter than " << n;
  return 0;
}

std::vector<uint8_t> Lines(const std::string& first, size_t length) {
  std::vector<uint8_t> lines(length, 0);
  for (size_t i = 0; i < first.size() && i < length; ++i) lines[i] = static_cast<uint8_t>(first[i]);
  return lines;
}

// A model of the type; the ready probe says busy this long after a store.
sim::Options Options(int type, std::chrono::milliseconds busy = 300ms) {
  sim::Options options;
  options.type = type;
  options.busyTime = busy;
  return options;
}

class SimTest : public ProtocolTest {
 protected:
  // The simulator answers from a thread of this process. On a loaded machine
  // (the suite under AddressSanitizer, many tests to a core) that thread may
  // wait longer than 200 ms for its turn, and an answer in time would be
  // missed: the waits here are five times as long. No test here is about
  // how long a wait is.
  void SetUp() override {
    ProtocolTest::SetUp();
    TimeoutScale = 500;
  }
  sim::TempDir simDir_;
};

// --- one read and one write per family -----------------------------------------

class Family : public SimTest, public ::testing::WithParamInterface<int> {};

TEST_P(Family, ReadAndWriteAsOnTheWire) {
  const int type = GetParam();
  sim::Instrument inst(Options(type, 0ms));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir_.Path());
  OpenAs(2, link->Path(), static_cast<uint8_t>(type));
  const sim::Geometry g = inst.GetGeometry();
  const ByteFamily family = FamilyOf(InstrumentTypeMask);

  // Read: the address block, then the area it names.
  inst.ClearTrace();
  ASSERT_TRUE(GacCommand(G_GetEEPUhrAdr));
  ASSERT_TRUE(GacCommand(G_GetUhr));
  const std::vector<uint8_t> block{uint8_t(g.areaAddress & 0xFF), uint8_t(g.areaAddress >> 8),
                                   uint8_t(g.secondAddress & 0xFF), uint8_t(g.secondAddress >> 8),
                                   uint8_t(g.areaLength), g.secondLength};
  EXPECT_EQ(std::vector<uint8_t>(AddressBlock.begin(), AddressBlock.end()), block);
  const std::vector<uint8_t> area = inst.Area();
  EXPECT_EQ(std::vector<uint8_t>(MemoryImage.begin(), MemoryImage.begin() + g.areaLength), area);

  auto trace = inst.Trace();
  const uint8_t n = uint8_t(g.areaLength), hi = uint8_t(g.areaAddress >> 8), lo = uint8_t(g.areaAddress & 0xFF);
  Exchange read;
  read.Out({'I'}).In({-1}).In(block).Out({'M'});
  const size_t afterBlock = 9;  // 'I', its answer, 6 block bytes, 'M'
  if (family == ByteFamily::Handshake) {
    const uint8_t c = TraceByte(trace, afterBlock + 1);
    read.In({'M', c}).Out({TestAnswer1(c)}).In({-1}).Out({TestAnswer2(c)});
  } else {
    read.In({-1});
  }
  if (family == ByteFamily::DataPhase)
    read.Out({hi, lo, n}).Out({'x'}).In({-1}).In(area);
  else
    read.Out({hi, lo, n, 'u'}).Out({'U'}).In(area).In({ByteSum(area.data(), area.size())});
  EXPECT_EQ(read.Render(trace), sim::RenderTrace(trace));

  // Write: the lines, then the save.
  inst.ClearTrace();
  const uint16_t at = uint16_t(g.areaAddress + g.lineOffset);
  const std::vector<uint8_t> lines = Lines("Service Ltd.", g.LinesLength());
  const uint8_t len = uint8_t(lines.size()), sum = ByteSum(lines.data(), lines.size());
  ASSERT_TRUE(CheckedWrite('U', len, lines.data(), at));
  ASSERT_TRUE(GacCommand(G_SichereUhrKomplett));
  EXPECT_EQ(inst.Lines(), lines);
  EXPECT_EQ(inst.Line(0), "Service Ltd.");

  trace = inst.Trace();
  Exchange write;
  write.Out({'M'});
  if (family == ByteFamily::Handshake) {
    const uint8_t c = TraceByte(trace, 2);
    write.In({'M', c}).Out({TestAnswer1(c)}).In({-1}).Out({TestAnswer2(c)});
  } else {
    write.In({-1});
  }
  if (family == ByteFamily::DataPhase) {
    write.Out({at >> 8, at & 0xFF, len}).Out({'X'}).In({'X'}).Out(lines).In({sum});
    write.Out({'S'}).In({'S'}).Out({TestSaveConfirm}).In({'t'});
  } else {
    write.Out({at >> 8, at & 0xFF, len, 'U'}).Out({sum}).In({'U'}).Out(lines).In({-1});
  }
  write.Out({0x00}).In({0xFF});  // the ready probe
  EXPECT_EQ(write.Render(trace), sim::RenderTrace(trace));
}

INSTANTIATE_TEST_SUITE_P(Types, Family, ::testing::Values(4, 6, 8),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// --- every model over every link it is found on ---------------------------------

struct ModelCase {
  int type;
  sim::LinkKind kind;
};

std::string KindName(sim::LinkKind k) { return k == sim::LinkKind::Com ? "Com" : k == sim::LinkKind::D2xx ? "Usb" : "Hid"; }

class Model : public SimTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  // Types 1 to 8: the address block, the area, the lines written back and stored.
  void ByteModel(sim::Instrument& inst) {
    const sim::Geometry g = inst.GetGeometry();
    ASSERT_TRUE(GacCommand(G_GetEEPUhrAdr));
    ASSERT_TRUE(GacCommand(G_GetUhr));
    EXPECT_EQ(std::vector<uint8_t>(MemoryImage.begin(), MemoryImage.begin() + g.areaLength), inst.Area());
    // Models without lines get a few bytes of their record written instead.
    const uint16_t length = g.lineCount ? g.LinesLength() : 8;
    const std::vector<uint8_t> bytes = Lines("New address", length);
    const uint16_t at = uint16_t(AreaAddress() + g.lineOffset);
    ASSERT_TRUE(CheckedWrite('U', uint8_t(length), bytes.data(), at));
    ASSERT_TRUE(GacCommand(G_SichereUhrKomplett));
    EXPECT_EQ(inst.Memory(at, length), bytes);
  }

  // Type 9: "READ_001", the image frame after "WRITE_001", then "WRITE".
  void NamedModel(sim::Instrument& inst) {
    const sim::Geometry g = inst.GetGeometry();
    ASSERT_EQ(NamedTransfer(MemoryImage.data(), 256, "READ_001"), g.areaLength);
    EXPECT_EQ(std::vector<uint8_t>(MemoryImage.begin(), MemoryImage.begin() + g.areaLength), inst.Area());
    const std::vector<uint8_t> lines = Lines("New address", g.LinesLength());
    std::copy(lines.begin(), lines.end(), MemoryImage.begin() + g.lineOffset);
    uint8_t reply[20];
    ASSERT_EQ(NamedTransfer(reply, 20, "WRITE_001"), 3);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "ACK");
    // @0 2 n high byte first; @2 n image; @2+n 4 sum low byte first; @6+n 4 zeros
    const uint16_t n = g.areaLength;
    uint32_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) sum += MemoryImage[i];
    const uint8_t head[2]{uint8_t(n >> 8), uint8_t(n & 0xFF)};
    const uint8_t tail[8]{uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24), 0, 0, 0, 0};
    SendBytes(head, 2);
    SendBytes(MemoryImage.data(), n);
    SendBytes(tail, 8);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(NamedTransfer(reply, 20, "WRITE"), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "ACK");
    EXPECT_EQ(inst.Lines(), lines);
  }

  // Type 10: "READ_012" through the bridge, the named write, then "WRITE".
  void HidModel(sim::Instrument& inst) {
    const sim::Geometry g = inst.GetGeometry();
    ASSERT_EQ(NamedTransfer(MemoryImage.data(), 192, "READ_012"), g.areaLength);
    EXPECT_EQ(std::vector<uint8_t>(MemoryImage.begin(), MemoryImage.begin() + g.areaLength), inst.Area());
    const std::vector<uint8_t> lines = Lines("New address", g.LinesLength());
    std::copy(lines.begin(), lines.end(), MemoryImage.begin() + g.lineOffset);
    ASSERT_NE(HidWriteNamed("WRITE_012", BuildImageFrame(MemoryImage.data(), g.areaLength, FrameCountOrder::WordOrder), 20, 0), 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_NE(HidCommand("WRITE"), 0);
    EXPECT_EQ(inst.Lines(), lines);
  }
};

TEST_P(Model, IdentifiedReadAndSaved) {
  const auto [type, kind] = GetParam();
  sim::Instrument inst(Options(type, 50ms));
  auto link = sim::Serve(inst, kind, simDir_.Path());
  if (kind == sim::LinkKind::Com) MapCom(2, link->Path());
  if (kind == sim::LinkKind::D2xx) setenv("FAKE_FTD2XX_DIR", simDir_.Path().c_str(), 1);
  if (kind == sim::LinkKind::Hid) setenv("HIDBRIDGE_VIRTUAL_DIR", simDir_.Path().c_str(), 1);

  ASSERT_TRUE(GacCommand(G_Connect1));
  EXPECT_EQ(ActivePort, kind == sim::LinkKind::Com ? 2 : 0);
  EXPECT_EQ(PreferredPort, ActivePort);
  EXPECT_EQ(InstrumentType, type);
  EXPECT_EQ(InstrumentTypeMask, 1u << (type - 1));
  EXPECT_EQ(ReplyTimeout, 200);

  if (type <= 8)
    ByteModel(inst);
  else if (type == 9)
    NamedModel(inst);
  else
    HidModel(inst);
  EXPECT_EQ(inst.StoredWrites(), 1u);
}

std::vector<ModelCase> ModelCases() {
  std::vector<ModelCase> cases;
  for (int t = 1; t <= 9; ++t)
    for (auto k : {sim::LinkKind::Com, sim::LinkKind::D2xx}) cases.push_back({t, k});
  cases.push_back({10, sim::LinkKind::Hid});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, Model, ::testing::ValuesIn(ModelCases()), [](const auto& info) {
  return "Type" + std::to_string(info.param.type) + KindName(info.param.kind);
});

// --- named transfer over HID ------------------------------------------------------

TEST_F(SimTest, HidTransferStopsAtCapacity) {
  sim::Instrument inst(Options(10));
  auto link = sim::Serve(inst, sim::LinkKind::Hid, simDir_.Path());
  setenv("HIDBRIDGE_VIRTUAL_DIR", simDir_.Path().c_str(), 1);
  ASSERT_TRUE(OpenLink(0));
  SetType(10);
  inst.SetArea({'a', 'b', 'c', 'd', 'e'});

  uint8_t buffer[8]{};
  EXPECT_EQ(NamedTransfer(buffer, 3, "READ_012"), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "abc");
  // The reply stays readable: the whole of it is there.
  uint8_t all[256]{};
  EXPECT_GE(ReadBytes(all, 256), 192);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(all), 5), "abcde");
}

// --- the connect scan -------------------------------------------------------------

TEST_F(SimTest, ScanOrderFollowsPortOptionAndLastSuccess) {
  ASSERT_TRUE(d2xx::Load()) << "the fake USB serial driver must be on LD_LIBRARY_PATH (bin/fakes)";

  // Without option: 0, 1, 2 once each.
  EXPECT_FALSE(GacCommand(G_Connect1));
  EXPECT_EQ(ScanOrder(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(PreferredPort, -1);
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(IdString, "");

  // After a failed scan: again from 0, one pass.
  EXPECT_FALSE(GacCommand(G_Connect1));
  EXPECT_EQ(ScanOrder(), (std::vector<int>{0, 1, 2, 0, 1, 2}));

  // Success on COM2, then the next scan starts there.
  sim::Instrument inst(Options(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir_.Path());
  MapCom(2, link->Path());
  ASSERT_TRUE(GacCommand(G_Connect1));
  EXPECT_EQ(PreferredPort, 2);
  link->Unplug();
  EXPECT_FALSE(GacCommand(G_Connect1));
  EXPECT_EQ(ScanOrder(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 2, 0, 1, 2}));
}

TEST_F(SimTest, ScanWithPortOptionTriesItFirst) {
  ASSERT_TRUE(d2xx::Load()) << "the fake USB serial driver must be on LD_LIBRARY_PATH (bin/fakes)";
  LastPort = PreferredPort = 5;  // PORT05
  EXPECT_FALSE(GacCommand(G_Connect1));
  EXPECT_EQ(ScanOrder(), (std::vector<int>{5, 0, 1, 2, 3, 4, 5}));
}

TEST_F(SimTest, ScanGoesOnAfterALineCutInIdentification) {
  sim::Instrument cut(Options(6));
  sim::Faults faults;
  faults.cutAt = sim::Step::Identification;
  cut.SetFaults(faults);
  sim::TempDir otherDir;
  auto cutLink = sim::Serve(cut, sim::LinkKind::Com, otherDir.Path());
  MapCom(1, cutLink->Path());
  sim::Instrument inst(Options(4));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir_.Path());
  MapCom(2, link->Path());

  ASSERT_TRUE(GacCommand(G_Connect1));
  EXPECT_EQ(ActivePort, 2);
  EXPECT_EQ(InstrumentType, 4);
  // The cut port left its trace in the error log, and nothing else.
  auto errors = LogLines(1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("port 1: ", 0), 0u) << errors[0];
}

TEST_F(SimTest, LineCutInTheMiddleOfAReadRaises) {
  sim::Instrument inst(Options(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir_.Path());
  OpenAs(2, link->Path(), 6);
  ASSERT_TRUE(GacCommand(G_GetEEPUhrAdr));
  sim::Faults faults;
  faults.cutAfterBytes = 10;
  inst.SetFaults(faults);
  EXPECT_THROW(GacCommand(G_GetUhr), EComPort);
}

}  // namespace
