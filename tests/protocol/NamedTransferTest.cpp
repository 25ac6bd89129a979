// Named transfers on a byte link, against a scripted instrument: the length
// word, the data, the trailer and the answer without a length.
#include <gtest/gtest.h>

#include "LinkState.h"
#include "ModelFamily.h"
#include "NamedTransfer.h"
#include "ProtocolFixture.h"
#include "PtyPeer.h"
#include "Transport.h"

namespace {

struct NamedCase {
  const char* name;
  uint8_t type;
  std::string answer;  // what the instrument sends after the name and its zero byte
  int32_t capacity;
  int32_t result;
  std::string data;     // the first `result` bytes of the buffer
  std::string pending;  // what is still waiting on the link afterwards
};

const std::string kTrailer = "TRAILER!";

const NamedCase NamedCases[] = {
    {"EmptyBlockConsumesTrailer", 9, Bytes({0, 0}) + kTrailer + "Z", 20, 0, "", "Z"},
    {"LengthHighByteFirst", 9, Bytes({0, 3}) + "abc" + kTrailer + "Z", 20, 3, "abc", "Z"},
    {"LengthLowByteFirst", 8, Bytes({3, 0}) + "abc" + kTrailer + "Z", 20, 3, "abc", "Z"},
    {"OpenLengthUpToZero", 9, Bytes({0xFF, 0xFF}) + std::string("ACK\0", 4), 20, 4, std::string("ACK\0", 4), ""},
    // The capacity cuts the block; the next 8 bytes are taken as trailer and the rest stays.
    {"CapacityBelowLength", 9, Bytes({0, 5}) + "abcde" + "12345678", 3, 3, "abc", "78"},
    {"ShortBlockNoTrailer", 9, Bytes({0, 5}) + "abc", 20, 3, "abc", ""},
    {"Silence", 9, "", 20, 0, "", ""},
};

class Named : public ProtocolTest, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(Named, AnswerIsStored) {
  const NamedCase& c = GetParam();
  PtyPeer peer(PtyPeer::Script({{9, c.answer}}));
  OpenAs(1, peer.SlavePath(), c.type);

  uint8_t buffer[32]{};
  EXPECT_EQ(NamedTransfer(buffer, c.capacity, "READ_001"), c.result);
  // The name goes out with its zero byte, nothing else.
  EXPECT_EQ(peer.Received(9), std::string("READ_001\0", 9));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(c.result)), c.data);
  EXPECT_EQ(buffer[c.capacity], 0) << "stored beyond the capacity";

  uint8_t rest[32]{};
  const int32_t waiting = LinkInputCount();
  ASSERT_EQ(ReadBytes(rest, waiting), waiting);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), static_cast<size_t>(waiting)), c.pending);
}

INSTANTIATE_TEST_SUITE_P(Answers, Named, ::testing::ValuesIn(NamedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
