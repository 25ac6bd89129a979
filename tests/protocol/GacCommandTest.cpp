// The command dispatcher: the common rules, the save, a line cut in the
// middle, and the connect scan's port order.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ComPort.h"
#include "Commands.h"
#include "Firmware.h"
#include "GacCommand.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ProtocolFixture.h"
#include "PtyPeer.h"
#include "Transport.h"

namespace {

using Peer = PtyPeer;

TEST_F(ProtocolTest, CommandsWithoutLinkSendNothing) {
  Peer peer(Peer::Always("k"));
  MapCom(1, peer.SlavePath());
  SetType(6);
  AddressBlock = {0x00, 0x10, 0, 0, 8, 0};
  for (uint8_t command : {G_GetEEPUhrAdr, G_GetUhr, G_SichereUhrKomplett}) EXPECT_FALSE(GacCommand(command));
  // Open the line afterwards only to look: nothing was sent before.
  ASSERT_TRUE(OpenLink(1));
  EXPECT_EQ(peer.Received(0), "");
}

TEST_F(ProtocolTest, EmptyAreaIsReadWithoutTraffic) {
  Peer peer(Peer::Always("k"));
  OpenAs(1, peer.SlavePath(), 4);
  MemoryImage.fill(0x5C);
  AddressBlock = {0x00, 0x10, 0, 0, 0, 0};
  EXPECT_TRUE(GacCommand(G_GetUhr));
  EXPECT_EQ(peer.Received(0), "");
  EXPECT_EQ(MemoryImage[0], 0x5C);
  EXPECT_EQ(MemoryImage[255], 0x5C);
}

TEST_F(ProtocolTest, StaleInputIsDroppedBeforeACommand) {
  // The answer to a stray byte is still waiting when 'I' goes out.
  Peer peer(Peer::Script({{1, "junk"}, {1, Bytes({'i', 1, 2, 3, 4, 5, 6})}}));
  OpenAs(1, peer.SlavePath(), 6);
  SendByte('?');
  for (int i = 0; i < 200 && LinkInputCount() < 4; ++i) usleep(10000);
  ASSERT_EQ(LinkInputCount(), 4);
  ASSERT_TRUE(GacCommand(G_GetEEPUhrAdr));
  EXPECT_EQ(AddressBlock, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(peer.Received(2), "?I");
}

// The type 8 save: 'S' echoed, the confirmation byte, 't', then the probe.
struct SaveCase {
  const char* name;
  uint8_t type;
  Peer::Responder peer;
  bool result;
  std::string sent;
};

std::vector<SaveCase> SaveCases() {
  return {
      {"Type8", 8, Peer::Script({{1, "S"}, {1, "t"}, {1, Bytes({0xFF})}}), true, Bytes({'S', TestSaveConfirm, 0})},
      {"Type8NoEcho", 8, Peer::Script({{1, "s"}}), false, "S"},
      {"Type8NoStore", 8, Peer::Script({{1, "S"}, {1, "T"}}), false, Bytes({'S', TestSaveConfirm})},
      {"Type6ProbeOnly", 6, Peer::Always(Bytes({0xFF})), true, Bytes({0})},
      {"Type3ProbeOnly", 3, Peer::Always(Bytes({0xFF})), true, Bytes({0})},
  };
}

class Save : public ProtocolTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(Save, ExchangeAsTheTypeAsks) {
  Peer peer(GetParam().peer);
  OpenAs(1, peer.SlavePath(), GetParam().type);
  EXPECT_EQ(GacCommand(G_SichereUhrKomplett), GetParam().result);
  EXPECT_EQ(peer.Received(GetParam().sent.size()), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Answers, Save, ::testing::ValuesIn(SaveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, Type8SaveWithoutConfirmByteSendsNothing) {
  WriteSettings(SaveConfirmByteKey);
  Peer peer(Peer::Script({{1, "S"}, {1, "t"}, {1, Bytes({0xFF})}}));
  OpenAs(1, peer.SlavePath(), 8);
  EXPECT_FALSE(GacCommand(G_SichereUhrKomplett));
  EXPECT_EQ(peer.Received(0), "");
  auto errors = LogLines(1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(SaveConfirmByteKey), std::string::npos) << errors[0];
}

TEST_F(ProtocolTest, LineCutInAReadRaises) {
  // Type 6 read of 8 bytes: after the go-byte (the sixth byte sent) three
  // data bytes come, then the line is gone.
  Peer peer(Peer::Script({{1, "k"}, {5, "abc"}}), 6);
  OpenAs(1, peer.SlavePath(), 6);
  AddressBlock = {0x00, 0x10, 0, 0, 8, 0};
  EXPECT_THROW(GacCommand(G_GetUhr), EComPort);
}

}  // namespace
