// Named commands and named writes over the reports of a virtual instrument,
// each test over both forms of a virtual device: the Unix socket and the TCP
// form.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <tuple>

#include "BridgeFixture.h"

namespace {

constexpr size_t ReplyRoom = 255 * 62;
constexpr uint8_t Canary = 0x5A;

// The case of a test without a table of its own.
struct NoCase {};
void PrintTo(const NoCase&, std::ostream* os) { *os << "-"; }
std::string CaseName(const NoCase&) { return ""; }

// Each test's parameter: the form of the device, and its case.
template <typename Case>
using Param = std::tuple<std::string, Case>;

template <typename Case = NoCase>
class FramingOf : public BridgeTest, public ::testing::WithParamInterface<Param<Case>> {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    form = std::get<0>(this->GetParam());
  }
  const Case& TheCase() const { return std::get<1>(this->GetParam()); }

  // Runs a command; the reply buffer has room for the longest reply plus
  // canaries behind it.
  int Command(const std::string& name, unsigned long timeout = 10) {
    reply.assign(ReplyRoom + 64, Canary);
    Bytes request = RequestReport(name);
    return GetData(request.data(), reply.data(), timeout);
  }
  std::vector<unsigned char> reply;
};
using Framing = FramingOf<>;

// "Socket" or "Tcp", and the case's own name.
template <typename Case>
std::string TestName(const ::testing::TestParamInfo<Param<Case>>& info) {
  const std::string form = std::get<0>(info.param) == ".tcp" ? "Tcp" : "Socket";
  const std::string name = CaseName(std::get<1>(info.param));
  return name.empty() ? form : form + "_" + name;
}
const auto Forms = ::testing::Values(std::string(".sock"), std::string(".tcp"));
// Over both forms: the cases given, or none.
template <typename Case>
auto OverBothForms(std::initializer_list<Case> cases) {
  return ::testing::Combine(Forms, ::testing::ValuesIn(std::vector<Case>(cases)));
}
auto OverBothForms() { return ::testing::Combine(Forms, ::testing::Values(NoCase{})); }

INSTANTIATE_TEST_SUITE_P(Forms, Framing, OverBothForms(), TestName<NoCase>);

struct ReplyCase {
  uint16_t length;  // L
  int result;
  int reports;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << "L " << c.length; }
std::string CaseName(const ReplyCase& c) { return "L" + std::to_string(c.length); }

using ReplyLength = FramingOf<ReplyCase>;

TEST_P(ReplyLength, CoversLPlusTenStreamBytes) {
  const ReplyCase& c = TheCase();
  Instrument& instrument = OpenInstrument();
  const Bytes stream = ReplyStream(c.length);
  instrument.replies["READ_012"] = stream;

  EXPECT_EQ(Command("READ_012"), c.result);
  EXPECT_EQ(instrument.Acks(), c.reports);
  EXPECT_EQ(instrument.Requests(), std::vector<std::string>{"READ_012"});
  // 62 bytes a data report: the stream, then what the last report carried beyond it.
  const size_t copied = static_cast<size_t>(c.reports) * 62;
  const size_t meaningful = std::min(copied, stream.size());
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + meaningful, reply.begin()));
  EXPECT_TRUE(std::all_of(reply.begin() + meaningful, reply.begin() + copied, [](auto b) { return b == 0xEE; }));
  EXPECT_EQ(reply[copied], Canary) << "nothing written beyond the data reports";
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReplyLength,
                         OverBothForms<ReplyCase>({{52, 62, 1}, {53, 63, 2}, {0, 10, 1}, {114, 124, 2},
                                                   {15800, 15810, 255},
                                                   // (L + 10) mod 65536: 0 ends after one report, 9 is one report.
                                                   {65526, 0, 1}, {65535, 9, 1}}),
                         TestName<ReplyCase>);

TEST_P(Framing, AReplyBeyond255ReportsFails) {
  Instrument& instrument = OpenInstrument();
  instrument.replies["READ_012"] = ReplyStream(15801);
  // Report 256 wraps to byte 1 = 0 and is passed over; then nothing comes.
  EXPECT_EQ(Command("READ_012", 1), 0);
  EXPECT_EQ(instrument.Acks(), 255);
  EXPECT_EQ(reply[ReplyRoom], Canary);
}

TEST_P(Framing, TimeoutZeroSendsTheRequestAndReadsNothing) {
  Instrument& instrument = OpenInstrument();
  EXPECT_EQ(Command("READ_012", 0), 0);
  // The greeting, sent before the request, is still the first report waiting.
  unsigned char report[64];
  unsigned long done = 0;
  ASSERT_EQ(HID_Read(report, 64, &done), 1);
  EXPECT_EQ(report[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(report) + 2, instrument.fullName.size()), instrument.fullName);
  instrument.replies["PING"] = TextStream("ACK");
  EXPECT_EQ(Command("PING"), 13);
  EXPECT_EQ(instrument.Requests(), (std::vector<std::string>{"READ_012", "PING"}));
}

TEST_P(Framing, PassesOverReportsOfOtherSequenceNumbers) {
  Instrument& instrument = OpenInstrument();
  const Bytes stream = ReplyStream(150);  // three data reports
  instrument.replies["READ_012"] = stream;
  instrument.extraBefore[1] = {MakeReport(0), MakeReport(2, {0xFF, 0xFF}), MakeReport(200)};
  instrument.extraBefore[3] = {MakeReport(2, {0xFF}), MakeReport(1, {0xFF}), MakeReport(4)};
  EXPECT_EQ(Command("READ_012"), 160);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), reply.begin()));
}

struct BudgetCase {
  int fillers;  // reports with a wrong sequence number before the data report
  int result;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.fillers << " fillers"; }
std::string CaseName(const BudgetCase& c) { return std::to_string(c.fillers) + "Fillers"; }

using Budget = FramingOf<BudgetCase>;

TEST_P(Budget, CountsReportsNotTime) {
  const int fillers = TheCase().fillers;
  AddDevice(Name("a"), InfoText(), [fillers](DeviceConnection& c) {
    if (!c.Receive()) return;  // the request
    for (int i = 0; i < fillers; ++i) c.Send(MakeReport(7));
    c.Send(MakeReport(1, {0, 0}));  // L = 0: the whole reply
    if (!c.Receive()) return;       // its acknowledgement
    c.Send(MakeReport(0));
    while (c.Receive()) {
    }
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  // timeout 1: at most 100 reads per data report.
  EXPECT_EQ(Command("READ_012", 1), TheCase().result);
}

INSTANTIATE_TEST_SUITE_P(Reads, Budget, OverBothForms<BudgetCase>({{99, 10}, {100, 0}}), TestName<BudgetCase>);

struct SharedBudgetCase {
  int after;   // fillers after the acknowledgement of data report 1
  int result;
};
void PrintTo(const SharedBudgetCase& c, std::ostream* os) { *os << c.after << " fillers after"; }
std::string CaseName(const SharedBudgetCase& c) { return std::to_string(c.after) + "FillersAfter"; }

using SharedBudget = FramingOf<SharedBudgetCase>;

TEST_P(SharedBudget, TheWaitAfterTheAcknowledgementGoesOnCountingTheSameReads) {
  // 50 fillers, data report 1 (read 51); after its acknowledgement more
  // fillers and then data report 2 at once, with no report without reply
  // data between them. The instrument sends nothing more until report 2 is
  // acknowledged.
  const int after = TheCase().after;
  AddDevice(Name("a"), InfoText(), [after](DeviceConnection& c) {
    if (!c.Receive()) return;
    for (int i = 0; i < 50; ++i) c.Send(MakeReport(7));
    c.Send(MakeReport(1, {0, 62}));  // L = 62: two data reports
    if (!c.Receive()) return;
    for (int i = 0; i < after; ++i) c.Send(MakeReport(9));
    c.Send(MakeReport(2));
    if (!c.Receive()) return;
    c.Send(MakeReport(0));
    while (c.Receive()) {
    }
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  // timeout 1: 100 reads for data report 1 and the wait after it together.
  // 49 fillers use them up before report 2, which the next wait then reads;
  // with 48 the last read takes report 2, which the next wait finds in the
  // buffer; with 47 the wait reads past report 2 and meets silence.
  EXPECT_EQ(Command("READ_012", 1), TheCase().result);
}

INSTANTIATE_TEST_SUITE_P(Reads, SharedBudget, OverBothForms<SharedBudgetCase>({{49, 72}, {48, 72}, {47, 0}}),
                         TestName<SharedBudgetCase>);

TEST_P(Framing, EveryByteThatCarriesNothingIsZero) {
  Instrument& instrument = OpenInstrument();
  // The library's own requests ("READ_012" for the read-back, "WRITE"), its
  // acknowledgements and its write reports, all in one write with flags 3.
  Bytes block{0, 60};
  for (int i = 0; i < 68; ++i) block.push_back(static_cast<uint8_t>(0xA0 + i));  // T = 70 bytes in all
  Bytes request = RequestReport("WRITE_012");
  const int result = WriteData(request.data(), block.data(), 10, 3);
  EXPECT_EQ(result, 70 * 65536 + 31);
  instrument.replies["PING"] = TextStream("ACK");
  EXPECT_EQ(Command("PING"), 13);

  std::vector<Bytes> requests, acks, writes;
  for (const Bytes& m : instrument.Received()) {
    ASSERT_EQ(m.size(), 64u);
    if (m[1] == 1)
      acks.push_back(m);
    else if (m[1] == 63 || m[1] == 9)  // no request here has a name of 7 characters
      writes.push_back(m);
    else
      requests.push_back(m);
  }
  EXPECT_EQ(requests, (std::vector<Bytes>{RequestReport("WRITE_012"), RequestReport("READ_012"),
                                          RequestReport("WRITE"), RequestReport("PING")}));
  // One acknowledgement per data report: "ACK", two for the read-back, "ACK", "ACK".
  EXPECT_EQ(acks, std::vector<Bytes>(5, MakeReport(1)));
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], MakeReport(63, Bytes(block.begin(), block.begin() + 62)));
  EXPECT_EQ(writes[1], MakeReport(9, Bytes(block.begin() + 62, block.end())));
}

// Writes

template <typename Case = NoCase>
class WritesOf : public FramingOf<Case> {
 protected:
  // A data block of length word L: @0 L, @2 L bytes, @L+2 the 32-bit sum
  // low byte first, @L+6 four zeros.
  static Bytes Block(uint16_t length) {
    Bytes block{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
      block.push_back(static_cast<uint8_t>(i * 13 + 5));
      sum += block.back();
    }
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    block.resize(block.size() + 4, 0);
    return block;
  }
  int Write(Bytes block, unsigned char flags, unsigned long timeout = 10) {
    Bytes request = RequestReport("WRITE_012");
    return WriteData(request.data(), block.data(), timeout, flags);
  }
};

using Writes = WritesOf<>;
INSTANTIATE_TEST_SUITE_P(Forms, Writes, OverBothForms(), TestName<NoCase>);

struct WriteCase {
  uint16_t length;  // L of the block
  std::vector<uint8_t> marks;  // byte 1 of each write report
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << "L " << c.length; }
std::string CaseName(const WriteCase& c) { return "L" + std::to_string(c.length); }

using WriteLength = WritesOf<WriteCase>;

TEST_P(WriteLength, SendsLPlusTenBytesInReports) {
  Instrument& instrument = OpenInstrument();
  instrument.takesWrites = !TheCase().marks.empty();
  const Bytes block = Block(TheCase().length);
  const size_t total = TheCase().marks.empty() ? 0 : block.size();
  EXPECT_EQ(Write(block, 0), 3);
  // The device has the reports once a later exchange went through.
  instrument.replies["PING"] = TextStream("ACK");
  EXPECT_EQ(Command("PING"), 13);

  std::vector<uint8_t> marks;
  for (const Bytes& report : instrument.WriteReports()) {
    ASSERT_EQ(report.size(), 64u);
    EXPECT_EQ(report[0], 0);
    marks.push_back(report[1]);
    // Zeros after the data of a last report.
    const size_t carried = report[1] - 1u;
    EXPECT_TRUE(std::all_of(report.begin() + 2 + carried, report.end(), [](auto b) { return b == 0; }));
  }
  EXPECT_EQ(marks, TheCase().marks);
  EXPECT_EQ(instrument.Written(), Bytes(block.begin(), block.begin() + total));
  EXPECT_EQ(instrument.Requests(), (std::vector<std::string>{"WRITE_012", "PING"}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteLength,
                         OverBothForms<WriteCase>({{0, {11}}, {52, {63}}, {53, {63, 2}}, {114, {63, 63}},
                                                   {115, {63, 63, 2}}, {65526, {}}}),
                         TestName<WriteCase>);

struct FlagCase {
  const char* what;
  unsigned char flags;
  std::optional<size_t> corruptAt;
  bool saveAcknowledged;
  int result;  // with T = 72 (L = 62)
  std::vector<std::string> requests;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.what; }
std::string CaseName(const FlagCase& c) { return c.what; }

using Flags = WritesOf<FlagCase>;

TEST_P(Flags, GiveTheResultBits) {
  const FlagCase& c = TheCase();
  Instrument& instrument = OpenInstrument();
  instrument.corruptReadBack = c.corruptAt;
  if (!c.saveAcknowledged) instrument.replies["WRITE"] = TextStream("NAK");
  EXPECT_EQ(Write(Block(62), c.flags), c.result);
  instrument.replies["PING"] = TextStream("ACK");
  EXPECT_EQ(Command("PING"), 13);
  std::vector<std::string> requests = c.requests;
  requests.push_back("PING");
  EXPECT_EQ(instrument.Requests(), requests);
}

const std::vector<std::string> WriteOnly{"WRITE_012"};
const std::vector<std::string> WithReadBack{"WRITE_012", "READ_012"};
const std::vector<std::string> WithSave{"WRITE_012", "WRITE"};
const std::vector<std::string> WithBoth{"WRITE_012", "READ_012", "WRITE"};

INSTANTIATE_TEST_SUITE_P(
    Results, Flags,
    OverBothForms<FlagCase>({{"none", 0, {}, true, 3, WriteOnly},
                             {"read_back_equal", 1, {}, true, 72 * 65536 + 15, WithReadBack},
                             {"read_back_differs", 1, 5, true, 5 * 65536 + 7, WithReadBack},
                             {"save", 2, {}, true, 19, WithSave},
                             {"save_refused", 2, {}, false, 3, WithSave},
                             {"both_equal", 3, {}, true, 72 * 65536 + 31, WithBoth},
                             {"both_equal_save_refused", 3, {}, false, 72 * 65536 + 15, WithBoth},
                             {"both_differs_at_2", 3, 2, true, 2 * 65536 + 7, WithReadBack},
                             {"both_differs_after_5", 3, 5, true, 5 * 65536 + 7, WithReadBack},
                             {"other_bits_ignored", 0xFC, {}, true, 3, WriteOnly}}),
    TestName<FlagCase>);

TEST_P(Writes, NoAcknowledgementSendsNothing) {
  Instrument& instrument = OpenInstrument();
  instrument.replies["WRITE_012"] = TextStream("NAK");
  EXPECT_EQ(Write(Block(20), 3), 0);
  instrument.replies["PING"] = TextStream("ACK");
  EXPECT_EQ(Command("PING"), 13);
  EXPECT_TRUE(instrument.WriteReports().empty());
  EXPECT_EQ(instrument.Requests(), (std::vector<std::string>{"WRITE_012", "PING"}));
}

TEST_P(Writes, AFailedWriteReportEndsWithOne) {
  Instrument& instrument = OpenInstrument();
  instrument.closeAfterWriteAck = true;  // gone once the request is acknowledged
  EXPECT_EQ(Write(Block(200), 3), 1);
}

TEST_P(Writes, AFailedReadBackSendsNoSave) {
  Instrument& instrument = OpenInstrument();
  instrument.closeOn = {"READ_012"};
  EXPECT_EQ(Write(Block(30), 3), 3);
  EXPECT_EQ(instrument.Requests(), WithReadBack);
}

TEST_P(Writes, ReadBackUsesItsOwnBudget) {
  AddDevice(Name("a"), InfoText(), [](DeviceConnection& c) {
    // WRITE_012: "ACK" at once. READ_012: 150 fillers first.
    for (int exchange = 0; exchange < 2; ++exchange) {
      std::optional<Bytes> request = c.Receive();
      if (!request) return;
      if (exchange == 1)
        for (int i = 0; i < 150; ++i) c.Send(MakeReport(7));
      Bytes stream = exchange == 0 ? TextStream("ACK") : TextStream("");
      c.Send(MakeReport(1, stream));
      if (!c.Receive()) return;
      c.Send(MakeReport(0));
      if (exchange == 0 && !c.Receive()) return;  // the one write report (T = 10)
    }
    while (c.Receive()) {
    }
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  Bytes block(10, 0);
  // Timeout 2: 200 reads suffice for the read-back's 151.
  EXPECT_EQ(Write(block, 1, 2), 10 * 65536 + 15);
}

}  // namespace
