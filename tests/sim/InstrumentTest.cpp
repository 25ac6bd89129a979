// The simulated instrument alone, driven with the PC's bytes and reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "Firmware.h"
#include "Instrument.h"
#include "Link.h"

namespace {

using sim::Instrument;
using sim::Options;
using sim::Report;
using sim::Step;
using Bytes = std::vector<uint8_t>;

// A firmware rule for the tests: answer 1 = 3c + 1, answer 2 = c xor 0xA5.
uint8_t Rule1(uint8_t c) { return static_cast<uint8_t>(3 * c + 1); }
// Both rules keep only the low eight bits. For the challenge 0x10, Rule1 gives 0x31 and Rule2
// gives 0xB5.
uint8_t Rule2(uint8_t c) { return static_cast<uint8_t>(c ^ 0xA5); }
// Must stay equal to the SaveConfirmByte text that Firmware() writes, or the type 8 save is no
// longer confirmed.
constexpr uint8_t Confirm = 0x5A;

// Goes through the INI parser, so the model gets its rules the way a settings file would supply
// them. A flag set to false leaves the key out altogether, which is how the tests get an
// instrument without that setting.
IniFile Firmware(bool withHandshake = true, bool withConfirm = true) {
  const std::string a1 = AnswerTableText(Rule1), a2 = AnswerTableText(Rule2);
  std::string text = "[Firmware]\n";
  if (withHandshake) text += "HandshakeAnswer1=" + a1 + "\nHandshakeAnswer2=" + a2 + "\n";
  if (withConfirm) text += "SaveConfirmByte=0x5A\n";
  IniFile ini;
  ini.Parse(text);
  return ini;
}

Options Model(int type) {
  Options o;
  o.type = type;
  o.firmware = Firmware();
  o.exchangeTimeout = std::chrono::milliseconds(0);  // the tests drive at their own pace
  return o;
}

// Checksum modulo 256: the sum is formed in an unsigned and only its low byte is returned. An
// empty block gives 0.
uint8_t Sum(const Bytes& b) {
  unsigned s = 0;
  for (uint8_t x : b) s += x;
  return static_cast<uint8_t>(s);
}

// One step of an exchange table: what the PC sends and what the instrument
// must answer. Placeholders in `pc`: Answer1/Answer2 = the handshake answers
// to the challenge seen; in `answer`: Any = any byte, Challenge = any byte,
// remembered.
constexpr int Any = -1, Challenge = -2, Answer1 = -3, Answer2 = -4;
// Rows hold ints rather than bytes so that the negative placeholders can never be mistaken for a
// byte value from 0 to 255.
struct Exchange {
  std::vector<int> pc;
  std::vector<int> answer;
};

// Runs the table against the model like the PC would, and returns the
// expected rendering with the actual bytes put in for the placeholders.
void RunTable(Instrument& inst, const std::vector<Exchange>& table) {
  // A row with Challenge has to come before any row with Answer1 or Answer2. Without one, the cast
  // would turn this -1 into the challenge 0xFF.
  int challenge = -1;
  for (size_t row = 0; row < table.size(); ++row) {
    Bytes pc;
    for (int v : table[row].pc)
      pc.push_back(v == Answer1 ? Rule1(static_cast<uint8_t>(challenge))
                   : v == Answer2 ? Rule2(static_cast<uint8_t>(challenge))
                                  : static_cast<uint8_t>(v));
    // The row goes in as one piece, so its expected answer is everything the instrument says to
    // all of those bytes together.
    Bytes got = inst.Feed(pc);
    // The size check also guards the indexing below. A fatal failure leaves only this helper; the
    // calling test carries on with its own checks.
    ASSERT_EQ(got.size(), table[row].answer.size()) << "row " << row << ": " << sim::RenderTrace(inst.Trace());
    for (size_t i = 0; i < got.size(); ++i) {
      int want = table[row].answer[i];
      if (want == Challenge) {
        challenge = got[i];
      } else if (want != Any) {
        EXPECT_EQ(got[i], want) << "row " << row << " byte " << i;
      }
    }
  }
}

// Widens bytes so that they can stand in a row beside placeholders such as Any.
std::vector<int> Ints(const Bytes& b) { return std::vector<int>(b.begin(), b.end()); }

// --- the exchange tables of the byte-command protocol ----------------------------

struct FamilyCase {
  int type;
  bool write;
};
// Gives names such as "Type4Write". They become part of the test name, so they must be unique and
// free of blanks and punctuation.
std::string FamilyName(const FamilyCase& c) { return "Type" + std::to_string(c.type) + (c.write ? "Write" : "Read"); }
// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << FamilyName(c); }

class ByteProtocol : public ::testing::TestWithParam<FamilyCase> {};

// Builds the table in two parts, the access preamble and then the transfer, runs it, and compares
// the memory with the state taken beforehand. The expected answers come from the model's own
// geometry and memory, so the test holds no fixed addresses.
TEST_P(ByteProtocol, FollowsTheExchangeTable) {
  const auto [type, write] = GetParam();
  Instrument inst(Model(type));
  sim::Geometry g = inst.GetGeometry();
  // Address of the first byte of the lines. It is sent high byte first, unlike the addresses in
  // the answer to 'I', which come low byte first.
  const uint16_t a = g.areaAddress + g.lineOffset;
  const uint8_t hi = a >> 8, lo = a & 0xFF;
  const Bytes data = {'N', 'e', 'w', 0, 0xFF, 0xFF, 0xFF};  // a sum above 255
  // The seven bytes add up to 1063, or 0x427, so s is 0x27. A model that did not cut its sum to
  // eight bits would fail here.
  const uint8_t n = static_cast<uint8_t>(data.size()), s = Sum(data);
  const Bytes before = inst.Lines();

  std::vector<Exchange> table;
  // The access preamble of each family.
  if (type <= 5) table = {{{'M'}, {'M', Challenge}}, {{Answer1}, {Any}}, {{Answer2}, {}}};
  else table = {{{'M'}, {Any}}};
  // Type 8 sends address and length without an access letter; the next byte picks the direction.
  // 'X' is echoed, and the data that follows is answered with its sum. 'x' brings one leading byte
  // of any value and then the data, with no checksum behind it.
  if (type == 8) {
    table.push_back({{hi, lo, n}, {}});
    if (write) table.insert(table.end(), {{{'X'}, {'X'}}, {Ints(data), {s}}});
    else table.push_back({{'x'}, [&] { auto v = Ints(inst.Memory(a, n)); v.insert(v.begin(), Any); return v; }()});
  } else if (write) {
    // Here the checksum travels ahead of the data: the instrument acknowledges it with 'U', then
    // takes the data and sends one closing byte.
    table.insert(table.end(), {{{hi, lo, n, 'U'}, {}}, {{s}, {'U'}}, {Ints(data), {Any}}});
  } else {
    // Taken from memory before the exchange runs: the data, followed by its one-byte sum.
    auto answer = Ints(inst.Memory(a, n));
    answer.push_back(Sum(inst.Memory(a, n)));
    table.insert(table.end(), {{{hi, lo, n, 'u'}, {}}, {{'U'}, answer}});
  }
  RunTable(inst, table);

  Bytes after = inst.Lines();
  if (!write) {
    EXPECT_EQ(after, before);
  } else if (type == 8) {
    // Up to here the new bytes are only pending. 'S' is echoed, and the confirmation byte then
    // brings 't' and makes the write count as stored.
    EXPECT_EQ(after, before) << "type 8 keeps a write until it is saved";
    EXPECT_EQ(inst.Feed({'S'}), Bytes{'S'});
    EXPECT_EQ(inst.Feed({Confirm}), Bytes{'t'});
  }
  // Checked after the type 8 save, so the same two checks fit every family: the data is in memory
  // and exactly one store was counted.
  if (write) {
    EXPECT_EQ(inst.Memory(a, n), data);
    EXPECT_EQ(inst.StoredWrites(), 1u);
  }
}

// One type for each path through the test: 4 has the challenge handshake, 6 the plain 'M', and 8
// its own transfer and save.
INSTANTIATE_TEST_SUITE_P(Families, ByteProtocol,
                         ::testing::Values(FamilyCase{4, false}, FamilyCase{4, true}, FamilyCase{6, false},
                                           FamilyCase{6, true}, FamilyCase{8, false}, FamilyCase{8, true}),
                         [](const auto& info) { return FamilyName(info.param); });

TEST(ByteProtocolTrace, Type6ReadRendersAsTheTableShowsIt) {
  Instrument inst(Model(6));
  inst.SetMemory(0x0421, {0x41, 0x42});
  inst.Feed({'M', 0x04, 0x21, 0x02, 'u', 'U'});
  // All six bytes were fed at once, yet the trace shows the echo of 'M' between them, in the order
  // things happened. The last byte is the checksum, 0x41 + 0x42 = 0x83.
  EXPECT_EQ(sim::RenderTrace(inst.Trace()), "-> 4D <- 4D -> 04 21 02 75 55 <- 41 42 83");
  inst.ClearTrace();
  EXPECT_EQ(inst.Trace().size(), 0u);
}

// The busy time of one hour makes the last check meaningful: the probe must say ready because
// nothing has been stored, not because a short wait ran out.
TEST(ByteProtocol, AnswersIdentificationAddressBlockAndReadyProbe) {
  for (int type = 1; type <= 8; ++type) {
    SCOPED_TRACE(type);
    Options o = Model(type);
    o.busyTime = std::chrono::hours(1);
    Instrument inst(o);
    std::string id = inst.Identification();
    EXPECT_GT(id.size(), 10u);
    EXPECT_EQ(id.back(), '\n');
    // The explicit length keeps the zero byte in the command; a string built from the literal
    // alone would end before it.
    EXPECT_EQ(inst.Feed(std::string("V\0", 2)), Bytes(id.begin(), id.end()));
    sim::Geometry g = inst.GetGeometry();
    // Seven bytes: the letter, two addresses with the low byte first, then two lengths of one byte
    // each. An address of 0x0421 would go out as 21 04.
    EXPECT_EQ(inst.Feed({'I'}), (Bytes{'I', static_cast<uint8_t>(g.areaAddress & 0xFF),
                                       static_cast<uint8_t>(g.areaAddress >> 8), static_cast<uint8_t>(g.secondAddress),
                                       static_cast<uint8_t>(g.secondAddress >> 8), static_cast<uint8_t>(g.areaLength),
                                       g.secondLength}));
    EXPECT_GE(g.areaLength, g.lineOffset + g.LinesLength());
    EXPECT_EQ(inst.Feed({0x00}), Bytes{0xFF}) << "ready before any store";
  }
}

TEST(ByteProtocol, ReadyProbeAnswersBusyAfterAStore) {
  Options o = Model(6);
  o.busyTime = std::chrono::hours(1);
  Instrument inst(o);
  // With a single data byte the checksum equals the data, so 'a' appears twice: first as the sum,
  // then as the byte to store.
  inst.Feed({'M', 0x04, 0x21, 1, 'U', 'a', 'a'});
  ASSERT_EQ(inst.StoredWrites(), 1u);
  EXPECT_EQ(inst.Feed({0x00}), Bytes{0x00});
  // Set before the second store, so the probe after it finds the instrument ready although the
  // hour of the first store has not passed.
  inst.SetBusyTime(std::chrono::milliseconds(0));
  inst.Feed({'M', 0x04, 0x21, 1, 'U', 'b', 'b'});
  EXPECT_EQ(inst.Feed({0x00}), Bytes{0xFF});
}

// --- refusals: what a careful firmware does not accept ------------------------

struct Refusal {
  const char* what;
  int type;
  IniFile firmware;
  // A plain function pointer, so the lambdas in the table cannot capture anything; whatever they
  // need comes from the challenge or from the global rules.
  Bytes (*pc)(uint8_t challenge);  // the bytes after 'M' (and the challenge)
};

TEST(ByteProtocol, RefusesAndIgnoresTheRest) {
  // Each write carries a checksum that fits its data (7 and 7, or 0 for no data), so the refusal
  // can only come from the fault the case names.
  const std::vector<Refusal> cases = {
      {"wrong first answer", 4, Firmware(),
       [](uint8_t c) { return Bytes{static_cast<uint8_t>(Rule1(c) + 1), Rule2(c), 0x04, 0x21, 1, 'U', 7, 7}; }},
      {"wrong second answer", 4, Firmware(),
       [](uint8_t c) { return Bytes{Rule1(c), static_cast<uint8_t>(Rule2(c) + 1), 0x04, 0x21, 1, 'U', 7, 7}; }},
      {"no handshake setting", 4, Firmware(false, true),
       [](uint8_t c) { return Bytes{Rule1(c), Rule2(c), 0x04, 0x21, 1, 'U', 7, 7}; }},
      {"write outside the area", 6, Firmware(), [](uint8_t) { return Bytes{0x10, 0x00, 1, 'U', 7, 7}; }},
      {"zero length write", 6, Firmware(), [](uint8_t) { return Bytes{0x04, 0x21, 0, 'U', 0}; }},
      {"unknown access letter", 6, Firmware(), [](uint8_t) { return Bytes{0x04, 0x21, 1, 'Q', 7, 7}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Options o = Model(c.type);
    o.firmware = c.firmware;
    Instrument inst(o);
    Bytes area = inst.Area();
    Bytes first = inst.Feed({'M'});
    // Type 6 answers 'M' with one byte and no challenge. The lambdas for it ignore their argument,
    // so 0 does as a filler.
    Bytes rest = inst.Feed(c.pc(first.size() > 1 ? first[1] : 0));
    EXPECT_LE(rest.size(), 1u) << "at most the handshake answer: " << sim::RenderTrace(inst.Trace());
    EXPECT_EQ(inst.Area(), area);
    EXPECT_EQ(inst.StoredWrites(), 0u);
  }
}

TEST(ByteProtocol, WriteWithAWrongChecksumIsNotStored) {
  Instrument inst(Model(6));
  Bytes area = inst.Area();
  // The announced sum is 0x10, but the data adds up to 3. The instrument still answers 'U', since
  // it cannot see the mismatch until the data has arrived.
  EXPECT_EQ(inst.Feed({'M', 0x04, 0x21, 2, 'U', 0x10}), (Bytes{'M', 'U'}));
  EXPECT_EQ(inst.Feed({0x01, 0x02}), Bytes{}) << "no closing byte";
  EXPECT_EQ(inst.Area(), area);
}

TEST(ByteProtocol, Type8SaveNeedsTheConfirmationByte) {
  // With the setting, the byte sent is one off; without it, the instrument has no byte to compare
  // with. Both must end in silence and an unchanged area, while the 'S' before it is echoed either
  // way.
  for (bool withSetting : {true, false}) {
    SCOPED_TRACE(withSetting);
    Options o = Model(8);
    o.firmware = Firmware(true, withSetting);
    Instrument inst(o);
    Bytes area = inst.Area();
    inst.Feed({'M', 0x04, 0x22, 1, 'X', 'z'});
    EXPECT_EQ(inst.Feed({'S'}), Bytes{'S'});
    EXPECT_EQ(inst.Feed({static_cast<uint8_t>(Confirm + 1)}), Bytes{}) << "a wrong byte is never confirmed";
    EXPECT_EQ(inst.Area(), area);
  }
}

TEST(ByteProtocol, ChallengeVaries) {
  Instrument inst(Model(2));
  std::set<uint8_t> seen;
  for (int i = 0; i < 20; ++i) {
    Bytes a = inst.Feed({'M'});
    ASSERT_EQ(a.size(), 2u);
    seen.insert(a[1]);
    // Without the reset the next 'M' would arrive where the first handshake answer is due, and no
    // new challenge would be drawn.
    inst.LinkReset();  // as after a broken-off access
  }
  EXPECT_GT(seen.size(), 10u);
}

// --- faults, in-process --------------------------------------------------------

struct FaultCase {
  const char* what;
  sim::Faults faults;
  Bytes expected;  // the answer to "V\0" then 'I' on type 6
  bool cut;
};

TEST(Faults, ShapeTheAnswers) {
  // A second, fault-free instrument of the same type supplies the reference answers. This works
  // because two fresh models of one type answer alike.
  Instrument probe(Model(6));
  const std::string id = probe.Identification();
  const Bytes idBytes(id.begin(), id.end());
  const Bytes block = probe.Feed({'I'});
  auto join = [](Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
  Bytes wrongBlock = block;
  // A wrong step has bit 0x20 flipped in each of its bytes, the leading letter included: 'I'
  // (0x49) comes out as 0x69.
  for (auto& b : wrongBlock) b ^= 0x20;

  // The silentFrom fault already withholds the named step, while silentAfter lets it out and stops
  // behind it. The byte counts cut inside an answer. Only a cut, not silence, is reported by
  // TakeCut.
  const std::vector<FaultCase> cases = {
      {"none", {}, join(idBytes, block), false},
      {"silent from identification", {.silentFrom = Step::Identification}, {}, false},
      {"silent after identification", {.silentAfter = Step::Identification}, idBytes, false},
      {"silent after 3 bytes", {.silentAfterBytes = 3}, Bytes(idBytes.begin(), idBytes.begin() + 3), false},
      {"wrong address block", {.wrongAt = Step::AddressBlock}, join(idBytes, wrongBlock), false},
      {"cut at the address block", {.cutAt = Step::AddressBlock}, idBytes, true},
      {"cut after 2 bytes", {.cutAfterBytes = 2}, Bytes(idBytes.begin(), idBytes.begin() + 2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Instrument inst(Model(6));
    inst.SetFaults(c.faults);
    // Both commands go in with one call, so a fault that strikes during the first answer must also
    // swallow the second.
    Bytes got = inst.Feed(std::string("V\0I", 3));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(inst.TakeCut(), c.cut);
    inst.ClearFaults();
    EXPECT_EQ(inst.Feed({'I'}), block) << "answers again once the faults are cleared";
  }
}

TEST(Faults, WrongChecksumOfARead) {
  Instrument inst(Model(7));
  inst.SetMemory(0x0421, {1, 2});
  inst.SetFaults({.wrongAt = Step::ReadChecksum});
  // The data arrives intact and only the sum is spoiled: 1 + 2 = 3, sent as 0x23.
  EXPECT_EQ(inst.Feed({'M', 0x04, 0x21, 2, 'u', 'U'}), (Bytes{'M', 1, 2, 3 ^ 0x20}));
}

// Switching the type brings up that type's own lines and identification. Switching back must find
// the earlier text again, so the memories are held apart rather than reset.
TEST(Faults, SwapKeepsEachTypesMemory) {
  Instrument inst(Model(6));
  inst.SetLine(0, "first instrument");
  inst.SetType(4);
  EXPECT_EQ(inst.GetGeometry().lineCount, 3);
  EXPECT_NE(inst.Line(0), "first instrument");
  std::string id = inst.Identification();
  EXPECT_EQ(inst.Feed(std::string("V\0", 2)), Bytes(id.begin(), id.end()));
  inst.SetType(6);
  EXPECT_EQ(inst.Line(0), "first instrument");
}

// --- named transfers of type 9 on a byte link ---------------------------------

Bytes NamedReply(const std::string& data) {
  // Layout: length with the high byte first, the data, a 32-bit sum with the low byte first, four
  // zeros. "ACK" adds up to 207 and becomes 00 03 41 43 4B CF 00 00 00 00 00 00 00.
  Bytes r{static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  r.insert(r.end(), data.begin(), data.end());
  uint32_t sum = 0;
  // Read as unsigned char because plain char may be signed, and bytes above 0x7F would then be
  // subtracted.
  for (unsigned char c : data) sum += c;
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  r.insert(r.end(), 4, 0);
  return r;
}

// The image frame: @0 2 length high first; @2 n image; @2+n 4 sum LE; @6+n 4 zeros.
Bytes ImageFrame(const Bytes& image, int lengthDelta = 0, int sumDelta = 0, uint8_t tail = 0) {
  // The delta changes only the length field; the image itself is still sent whole. In the same way
  // sumDelta falsifies only the sum and tail only the first closing byte.
  uint16_t n = static_cast<uint16_t>(image.size() + lengthDelta);
  Bytes f{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  f.insert(f.end(), image.begin(), image.end());
  uint32_t sum = sumDelta;
  for (uint8_t b : image) sum += b;
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  f.insert(f.end(), {tail, 0, 0, 0});
  return f;
}

TEST(NamedTransfer, Type9ReadAndIdentify) {
  Instrument inst(Model(9));
  Bytes image = inst.Area();
  ASSERT_EQ(image.size(), 256u);
  std::string data(image.begin(), image.end());
  // The length of 9 includes the zero byte that ends the name. The image of 256 bytes makes the
  // reply's length field 01 00, so both of its bytes matter.
  EXPECT_EQ(inst.Feed(std::string("READ_001\0", 9)), NamedReply(data));
  std::string id = inst.Identification();
  EXPECT_NE(id.find("VR_"), std::string::npos);
  EXPECT_EQ(inst.Feed(std::string("V\0", 2)), Bytes(id.begin(), id.end()));
  EXPECT_EQ(inst.Feed(std::string("READ_012\0", 9)), Bytes{}) << "not this model's name";
}

struct FrameCase {
  const char* what;
  int lengthDelta, sumDelta;
  uint8_t tail;
  bool stored;
};

// A write takes three steps: the name is acknowledged, the frame is taken in silence, and a
// closing WRITE brings the verdict. Only an ACK there may go with a changed area.
TEST(NamedTransfer, Type9WriteFrameIsChecked) {
  const std::vector<FrameCase> cases = {
      {"sound frame", 0, 0, 0, true},
      {"wrong sum", 0, 1, 0, false},
      {"nonzero closing bytes", 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Instrument inst(Model(9));
    Bytes before = inst.Area();
    Bytes image = before;
    // Changes a stretch of the image so that a stored frame can be told from a refused one.
    std::fill_n(image.begin() + 23, 24, 'W');
    EXPECT_EQ(inst.Feed(std::string("WRITE_001\0", 10)), NamedReply("ACK"));
    EXPECT_EQ(inst.Feed(ImageFrame(image, c.lengthDelta, c.sumDelta, c.tail)), Bytes{});
    EXPECT_EQ(inst.Feed(std::string("WRITE\0", 6)), NamedReply(c.stored ? "ACK" : "NAK"));
    EXPECT_EQ(inst.Area(), c.stored ? image : before);
  }
}

TEST(NamedTransfer, Type9FrameOfAnotherLengthIsRefused) {
  Instrument inst(Model(9));
  Bytes before = inst.Area();
  // One byte short, but ImageFrame gives it a matching length and sum. The frame is consistent in
  // itself, and only its size of 255 differs from the model's 256.
  Bytes shorter(before.begin(), before.end() - 1);
  inst.Feed(std::string("WRITE_001\0", 10));
  EXPECT_EQ(inst.Feed(ImageFrame(shorter)), Bytes{});
  EXPECT_EQ(inst.Feed(std::string("WRITE\0", 6)), NamedReply("NAK"));
  EXPECT_EQ(inst.Area(), before);
}

// --- type 10: the HID report framing, device side ------------------------------

Report Request(const std::string& name) {
  Report r{};
  // Counts the name, its closing zero and one more, so "READ_012" gives 10. The closing zero is
  // not copied; it is there because the report starts out zeroed. The name must fit behind the
  // first two bytes.
  r[1] = static_cast<uint8_t>(name.size() + 2);
  std::copy(name.begin(), name.end(), r.begin() + 2);
  return r;
}
Report Ack() {
  Report r{};
  // By the count used in SendBlock, bytes + 1, a 1 means a report that carries no data.
  r[1] = 1;
  return r;
}

// Plays the library's side of one named command: request, then each data
// report acknowledged; checks the idle report after each acknowledgement.
Bytes HidExchange(Instrument& inst, const std::string& name) {
  std::vector<Report> got = inst.FeedReport(Request(name));
  Bytes stream;
  size_t total = 0;
  for (uint8_t seq = 1;; ++seq) {
    EXPECT_EQ(got.size(), 1u);
    // The function returns a value, so fatal assertions cannot be used in it. These early returns
    // keep a missing report from being read and hand back what has come so far.
    if (got.empty()) return stream;
    EXPECT_EQ(got.back()[1], seq);
    stream.insert(stream.end(), got.back().begin() + 2, got.back().end());
    // The first two bytes give the length L; the other 10 are the length field, the sum and the
    // closing zeros. For 192 bytes of data L is 193 and the total 203, which takes four reports of
    // 62 bytes.
    if (seq == 1) total = ((stream[0] << 8) | stream[1]) + 10;
    // The answer to an acknowledgement holds the idle report and, while data remains, the next
    // data report behind it. Once the idle one is erased, got is ready for the next round.
    got = inst.FeedReport(Ack());
    EXPECT_GE(got.size(), 1u);
    if (got.empty()) return stream;
    EXPECT_EQ(got[0][1], 0) << "the idle report first";
    got.erase(got.begin());
    // Tested only after the acknowledgement, so the last report is acknowledged too and must bring
    // nothing but the idle report.
    if (stream.size() >= total) break;
  }
  EXPECT_TRUE(got.empty());
  // Drops the padding of the last report: 248 bytes collected, 203 kept in the example above.
  stream.resize(total);
  return stream;
}

// Reply stream of type 10: @0 2 L = data + 1, high first; data; 0x00; 4 sum LE; 4 zeros.
Bytes HidStream(const Bytes& data) {
  Bytes payload = data;
  // The added zero counts in the length but leaves the sum as it was: "ACK" has length 4 and sum
  // 207.
  payload.push_back(0);
  Bytes s{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  s.insert(s.end(), payload.begin(), payload.end());
  uint32_t sum = 0;
  for (uint8_t b : payload) sum += b;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  s.insert(s.end(), 4, 0);
  return s;
}

// Write reports of a data block: @1 bytes + 1 (63 for 62 bytes); @2.. the bytes.
void SendBlock(Instrument& inst, const Bytes& block) {
  // A frame for 192 bytes is 202 long and goes out as 62, 62, 62 and 16 bytes, with 63, 63, 63 and
  // 17 in the count byte. The instrument stays silent on each of these reports.
  for (size_t at = 0; at < block.size(); at += 62) {
    size_t n = std::min<size_t>(62, block.size() - at);
    Report r{};
    r[1] = static_cast<uint8_t>(n + 1);
    std::copy_n(block.begin() + at, n, r.begin() + 2);
    EXPECT_TRUE(inst.FeedReport(r).empty());
  }
}

TEST(HidFraming, IdleReportCarriesTheFullName) {
  Instrument inst(Model(10));
  std::vector<Report> idle = inst.HidConnect();
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0][0], 0);
  EXPECT_EQ(idle[0][1], 0);
  // Reads up to the first zero byte, so it relies on the name being terminated within the report.
  std::string name(reinterpret_cast<const char*>(idle[0].data() + 2));
  EXPECT_NE(name.find("KalmitronVA"), std::string::npos);
  EXPECT_EQ(inst.FeedReport(Ack()).size(), 1u) << "one idle report after a stray acknowledgement";
}

TEST(HidFraming, Type10ReadsAndIdentifies) {
  Instrument inst(Model(10));
  inst.HidConnect();
  Bytes area = inst.Area();
  ASSERT_EQ(area.size(), 192u);
  Bytes stream = HidExchange(inst, "READ_012");
  EXPECT_EQ(stream[0] * 256 + stream[1], 193);
  EXPECT_EQ(stream, HidStream(area));
  std::string id = inst.Identification();
  EXPECT_EQ(HidExchange(inst, "V"), HidStream(Bytes(id.begin(), id.end())));
  // No WRITE_012 came before it, so the closing command finds no block and must answer NAK.
  EXPECT_EQ(HidExchange(inst, "WRITE"), HidStream({'N', 'A', 'K'})) << "nothing to store";
}

TEST(HidFraming, Type10WriteIsReassembledAndChecked) {
  // The same write twice, once sound and once with a sum that is one too high. The name is
  // acknowledged in both runs; the difference shows only in the answer to the closing WRITE, in
  // the area and in the store count.
  for (int sumDelta : {0, 1}) {
    SCOPED_TRACE(sumDelta);
    Instrument inst(Model(10));
    inst.HidConnect();
    Bytes before = inst.Area();
    Bytes lines = before;
    std::fill_n(lines.begin() + 24, 24, 'Z');
    EXPECT_EQ(HidExchange(inst, "WRITE_012"), HidStream({'A', 'C', 'K'}));
    SendBlock(inst, ImageFrame(lines, 0, sumDelta));
    bool stored = sumDelta == 0;
    EXPECT_EQ(HidExchange(inst, "WRITE"), HidStream(stored ? Bytes{'A', 'C', 'K'} : Bytes{'N', 'A', 'K'}));
    EXPECT_EQ(inst.Area(), stored ? lines : before);
    EXPECT_EQ(inst.StoredWrites(), stored ? 1u : 0u);
  }
}

// --- the memory survives a restart -------------------------------------------

TEST(MemoryFile, KeepsTheLinesOverARestart) {
  // Declared first so that the directory outlives both instruments that use the file in it.
  sim::TempDir dir;
  Options o = Model(6);
  o.memoryFile = dir.Path() + "/memory.bin";
  {
    // The inner scope destroys the first instrument before the second is built from the same
    // options, so the bytes can only come back through the file.
    Instrument inst(o);
    // The checksum 'h' + 'i' is 104 + 105 = 209, which still fits one byte and needs no cut.
    inst.Feed({'M', 0x04, 0x21, 2, 'U', 'h' + 'i', 'h', 'i'});
    ASSERT_EQ(inst.StoredWrites(), 1u);
  }
  Instrument again(o);
  EXPECT_EQ(again.Memory(0x0421, 2), (Bytes{'h', 'i'}));
}

}  // namespace
