// The byte-command primitives against a scripted instrument: the answers the
// simulator would never give, and the exact bytes that go out in each case.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ByteProtocol.h"
#include "Commands.h"
#include "Firmware.h"
#include "LinkState.h"
#include "ProtocolFixture.h"
#include "PtyPeer.h"
#include "Transport.h"

namespace {

using Peer = PtyPeer;

// The access preamble: a wrong echo of 'M' stops types 1 to 5 before the
// challenge; types 6 to 8 take any byte.
struct EchoCase {
  uint8_t type;
  bool result;
  std::string sent;  // everything the program sent
};
const EchoCase kEcho[] = {
    {1, false, "M"},
    {4, false, "M"},
    {5, false, "M"},
    {6, true, Bytes({'M', 0x12, 0x34, 7, 'u'})},
    {7, true, Bytes({'M', 0x12, 0x34, 7, 'u'})},
    {8, true, Bytes({'M', 0x12, 0x34, 7})},
};

class WrongEcho : public ProtocolTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(WrongEcho, OnlyHandshakeTypesCheckIt) {
  Peer peer(Peer::Script({{1, "Q\x05\x05"}}));
  OpenAs(1, peer.SlavePath(), GetParam().type);
  EXPECT_EQ(AccessPreamble('u', 7, 0x1234), GetParam().result);
  EXPECT_EQ(peer.Received(GetParam().sent.size()), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Types, WrongEcho, ::testing::ValuesIn(kEcho),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

TEST_F(ProtocolTest, HandshakeAnswersComeFromTheSettings) {
  // <- 'M', challenge 0x42; <- any after answer 1
  Peer peer(Peer::Script({{1, Bytes({'M', 0x42})}, {1, "k"}}));
  OpenAs(1, peer.SlavePath(), 2);
  ASSERT_TRUE(AccessPreamble('U', 3, 0x0102));
  const std::string sent = Bytes({'M', TestAnswer1(0x42), TestAnswer2(0x42), 0x01, 0x02, 3, 'U'});
  EXPECT_EQ(peer.Received(sent.size()), sent);
}

TEST_F(ProtocolTest, MissingHandshakeSettingFailsWithoutTraffic) {
  for (const char* key : {HandshakeAnswer1Key, HandshakeAnswer2Key}) {
    WriteSettings(key);
    log_.clear();
    Peer peer(Peer::Script({{1, Bytes({'M', 0x42})}, {1, "k"}}));
    OpenAs(1, peer.SlavePath(), 3);
    uint8_t data[2]{1, 2};
    EXPECT_FALSE(CheckedWrite('U', 2, data, 0x0100)) << key;
    EXPECT_EQ(peer.Received(0), "") << key;
    auto errors = LogLines(1);
    ASSERT_EQ(errors.size(), 1u) << key;
    EXPECT_NE(errors[0].find(key), std::string::npos) << errors[0];
  }
}

TEST_F(ProtocolTest, MalformedHandshakeSettingReachesTheCaller) {
  WriteSettings("", {HandshakeAnswer1Key, "12XY"});
  Peer peer(Peer::Always(""));
  OpenAs(1, peer.SlavePath(), 1);
  uint8_t buffer[4];
  try {
    CheckedRead('u', 4, buffer, 0);
    FAIL() << "no ESettingError";
  } catch (const ESettingError& e) {
    EXPECT_NE(std::string(e.what()).find(HandshakeAnswer1Key), std::string::npos) << e.what();
  }
}

TEST_F(ProtocolTest, ChecksumWrapsToLowByte) {
  // <- any to 'M'; <- 'U' after address, length, letter and checksum; <- any after the data
  Peer peer(Peer::Script({{1, "k"}, {5, "U"}, {3, "k"}}));
  OpenAs(1, peer.SlavePath(), 6);
  const uint8_t data[3]{0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(CheckedWrite('U', 3, data, 0xBEEF));
  const std::string sent = Bytes({'M', 0xBE, 0xEF, 3, 'U', 0xFD, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(peer.Received(sent.size()), sent);
}

// A write is confirmed by the byte that closes it: without that byte it
// failed, whatever went before.
TEST_F(ProtocolTest, WriteWithoutItsClosingByteFails) {
  for (uint8_t type : {3, 6}) {
    SCOPED_TRACE(int(type));
    // Types 1 to 5: <- 'M', challenge 0x42; <- any after answer 1. Then <- 'U'
    // after (answer 2,) address, length, letter and checksum; then nothing.
    Peer peer(type == 3 ? Peer::Script({{1, Bytes({'M', 0x42})}, {1, "k"}, {6, "U"}})
                        : Peer::Script({{1, "k"}, {5, "U"}}));
    OpenAs(1, peer.SlavePath(), type);
    const uint8_t data[3]{1, 2, 3};
    EXPECT_FALSE(CheckedWrite('U', 3, data, 0x0010));
    const std::string tail = Bytes({0x00, 0x10, 3, 'U', 6, 1, 2, 3});
    const std::string sent = peer.Received(tail.size() + (type == 3 ? 3 : 1));
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail) << "all data went out";
  }
}

// Bytes left over from an earlier exchange are thrown away before a write
// begins, so none of them is taken for the instrument's answer.
TEST_F(ProtocolTest, WriteThrowsAwayStaleBytesFirst) {
  // <- two stale bytes for the first byte; then the write's own answers:
  // <- any to 'M'; <- 'U' after address, length, letter and checksum; <- any after the data
  Peer peer(Peer::Script({{1, "zz"}, {1, "k"}, {5, "U"}, {3, "k"}}));
  OpenAs(1, peer.SlavePath(), 6);
  SendByte(0x55);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (LinkInputCount() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(LinkInputCount(), 2);
  const uint8_t data[3]{1, 2, 3};
  EXPECT_TRUE(CheckedWrite('U', 3, data, 0x0010));
}

// Type 8 is judged by the checksum the instrument sends back after the data.
struct Type8Case {
  const char* name;
  std::string last;  // the instrument's byte after the data; empty = silence
  bool result;
};
const Type8Case kType8[] = {{"Right", "\x06", true}, {"Wrong", "\x07", false}, {"Missing", "", false}};

class Type8Checksum : public ProtocolTest, public ::testing::WithParamInterface<Type8Case> {};

TEST_P(Type8Checksum, AnswerDecides) {
  Peer peer(Peer::Script({{1, "k"}, {4, "X"}, {3, GetParam().last}}));
  OpenAs(1, peer.SlavePath(), 8);
  const uint8_t data[3]{1, 2, 3};
  EXPECT_EQ(CheckedWrite('U', 3, data, 0x0010), GetParam().result);
  const std::string sent = Bytes({'M', 0x00, 0x10, 3, 'X', 1, 2, 3});
  EXPECT_EQ(peer.Received(sent.size()), sent);
  auto errors = LogLines(1);
  if (GetParam().result)
    EXPECT_TRUE(errors.empty());
  else
    EXPECT_EQ(errors, std::vector<std::string>{"Datenfehler Checksumme!"});
}

INSTANTIATE_TEST_SUITE_P(Answers, Type8Checksum, ::testing::ValuesIn(kType8),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, ZeroLengthWriteStopsBeforeData) {
  struct Case {
    uint8_t type;
    Peer::Responder peer;
    std::string sent;
  };
  Case cases[] = {
      {6, Peer::Script({{1, "k"}, {5, "U"}}), Bytes({'M', 0x00, 0x20, 0, 'U', 0x00})},
      {8, Peer::Script({{1, "k"}, {4, "X"}}), Bytes({'M', 0x00, 0x20, 0, 'X'})},
  };
  for (auto& c : cases) {
    Peer peer(c.peer);
    OpenAs(1, peer.SlavePath(), c.type);
    EXPECT_FALSE(CheckedWrite('U', 0, nullptr, 0x0020)) << int(c.type);
    EXPECT_EQ(peer.Received(c.sent.size()), c.sent) << int(c.type);
  }
}

TEST_F(ProtocolTest, ZeroLengthReadAndType9SendNothing) {
  Peer peer(Peer::Always("k"));
  uint8_t buffer[8]{};
  const uint8_t data[2]{1, 2};
  OpenAs(1, peer.SlavePath(), 6);
  EXPECT_TRUE(CheckedRead('u', 0, buffer, 0x0100));
  SetType(9);
  EXPECT_FALSE(CheckedRead('u', 8, buffer, 0x0100));
  EXPECT_FALSE(CheckedWrite('U', 2, data, 0x0100));
  EXPECT_FALSE(ReadCommand(buffer, 6, CmdAddressBlock));
  EXPECT_EQ(peer.Received(0), "");
}

TEST_F(ProtocolTest, ReadOfOneByteTakesTheGoAnswerAsData) {
  // <- any to 'M'; <- the data byte 0x33 to 'U', then its checksum 0x33
  Peer peer(Peer::Script({{1, "k"}, {5, "\x33\x33"}}));
  OpenAs(1, peer.SlavePath(), 7);
  uint8_t buffer[1]{};
  ASSERT_TRUE(CheckedRead('u', 1, buffer, 0x4000));
  EXPECT_EQ(buffer[0], 0x33);
  const std::string sent = Bytes({'M', 0x40, 0x00, 1, 'u', 'U'});
  EXPECT_EQ(peer.Received(sent.size()), sent);
}

TEST_F(ProtocolTest, ReadWithWrongChecksumFails) {
  Peer peer(Peer::Script({{1, "k"}, {5, "\x01\x02\x04"}}));
  OpenAs(1, peer.SlavePath(), 6);
  uint8_t buffer[2]{};
  EXPECT_FALSE(CheckedRead('u', 2, buffer, 0x4000));
}

// The ready probe: 0x00 goes out until 0xFF comes back, for about two seconds.
struct ReadyCase {
  const char* name;
  std::string answer;  // to every probe
  bool result;
  bool oneCycle;
};
const ReadyCase kReady[] = {
    {"ZeroThenFF", Bytes({0x00, 0xFF}), true, true},
    {"FFThenSilence", Bytes({0xFF}), true, true},
    {"OnlyZero", Bytes({0x00}), false, false},
    {"Silence", "", false, false},
};

class Ready : public ProtocolTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(Ready, ProbeEndsAsTheAnswerSays) {
  Peer peer(Peer::Always(GetParam().answer));
  OpenAs(1, peer.SlavePath(), 6);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReady(), GetParam().result);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string probes = peer.Received();
  EXPECT_EQ(probes.find_first_not_of('\0'), std::string::npos);
  if (GetParam().oneCycle) {
    EXPECT_EQ(probes.size(), 1u);
  } else {
    // It gives up only once two seconds have passed, and then it does.
    EXPECT_GE(took, std::chrono::milliseconds(ReadyProbeMs));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_GT(probes.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, Ready, ::testing::ValuesIn(kReady),
                         [](const auto& info) { return std::string(info.param.name); });

// Each probe starts from an empty line: a 0xFF left over behind the two
// answer bytes of one probe is no answer to the next.
TEST_F(ProtocolTest, ReadyByteLeftFromAnEarlierProbeIsNoAnswer) {
  // -> 0x00; <- 0x00, 0x00, 0xFF; every later probe: silence
  Peer peer(Peer::Script({{1, Bytes({0x00, 0x00, 0xFF})}}));
  OpenAs(1, peer.SlavePath(), 6);
  EXPECT_FALSE(WaitReady());
  EXPECT_GT(peer.Received().size(), 1u) << "it went on probing";
}

}  // namespace
