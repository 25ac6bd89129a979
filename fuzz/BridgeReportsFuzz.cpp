// The report stream of the bridge library's named commands: GetData and
// WriteData reading the instrument's input reports from a device that
// replays the input, and the program's side of the same exchanges
// (NamedTransfer and HidWriteNamed for type 10 over HidCommand), with the
// bridge library built in.
//
// The replay stands in at the lowest layer of the library, the open device
// (CurrentDevice, a HidDevice): HID_Read and HID_Write and all above them run
// unchanged.
//
// Input:
//   @0 1  mode: bits 0-1 0 GetData, 1 WriteData, 2 NamedTransfer, 3 HidWriteNamed
//   @1 1  timeout of GetData and WriteData, in hundreds of reports
//   @2 1  WriteData flags; for NamedTransfer the capacity (one of the sizes below)
//   @3 1  number of the write that fails (1 = the first), 0 none
//   @4 2  length word of the data block (high byte first)
//   @6 .. the input reports, 64 bytes each; a last shorter one is padded with zeros
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BridgeState.h"
#include "Bridge.h"
#include "Check.h"
#include "HidBridge.h"
#include "ImageFrame.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ModelFamily.h"
#include "NamedTransfer.h"

namespace {

// A reply stream is at most 255 reports of 62 bytes.
constexpr size_t ReplyStreamMax = 255 * 62;
constexpr size_t HeaderLength = 6;
constexpr std::array<int32_t, 8> Capacities{0, 1, 3, 20, 62, 192, 256, 15810};

class ReplayDevice : public HidDevice {
 public:
  ReplayDevice(const uint8_t* reports, size_t n, unsigned failingWrite)
      : reports_(reports, reports + n), failingWrite_(failingWrite) {}

  ReadResult Read(uint8_t* buffer, size_t length, int, size_t& size) override {
    if (next_ >= reports_.size()) return ReadResult::Timeout;  // the device has gone quiet
    const size_t real = std::min(ReportLength, reports_.size() - next_);
    if (real > length) return ReadResult::Failed;
    std::memcpy(buffer, reports_.data() + next_, real);
    next_ += real;
    size = real;
    return ReadResult::Report;
  }
  long Write(const uint8_t* buffer, size_t length) override {
    if (++writes_ == failingWrite_) return -1;
    written_.emplace_back(buffer, buffer + length);
    return static_cast<long>(length);
  }
  bool ProductString(std::u16string& product) override {
    product = u"KalmitronVA replay";
    return true;
  }
  size_t InputReportLength() const override { return ReportLength; }

  const std::vector<std::vector<uint8_t>>& Written() const { return written_; }

 private:
  std::vector<uint8_t> reports_;
  size_t next_ = 0;
  unsigned failingWrite_;
  unsigned writes_ = 0;
  std::vector<std::vector<uint8_t>> written_;
};

std::array<unsigned char, 64> Request(const char* name) {
  std::array<unsigned char, 64> report{};
  const size_t n = std::strlen(name);
  report[1] = static_cast<unsigned char>(n + 2);
  std::memcpy(report.data() + 2, name, n);
  return report;
}

void CheckGetData(ReplayDevice& device, unsigned long timeout) {
  auto request = Request("READ_012");
  auto reply = std::make_unique<unsigned char[]>(ReplyStreamMax);  // exactly what the caller must give
  const int r = GetData(request.data(), reply.get(), timeout);
  FUZZ_CHECK(r >= 0 && static_cast<size_t>(r) <= ReplyStreamMax);
  if (r != 0) {
    // The result is the length word of the stream plus its ten bytes.
    FUZZ_CHECK(r == (((reply[0] << 8 | reply[1]) + 10) & 0xFFFF));
  }
  // The request went out unchanged; everything after it is an acknowledgement.
  const auto& written = device.Written();
  if (!written.empty()) {
    FUZZ_CHECK(std::equal(request.begin(), request.end(), written[0].begin()));
    std::array<unsigned char, 64> ack{};
    ack[1] = 1;
    for (size_t i = 1; i < written.size(); ++i)
      FUZZ_CHECK(std::equal(ack.begin(), ack.end(), written[i].begin()));
  }
}

void CheckWriteData(unsigned long timeout, unsigned char flags, uint16_t word) {
  auto request = Request("WRITE_012");
  // The block the caller passes: the length word, then the bytes sent with it.
  const size_t total = (size_t{word} + 10) & 0xFFFF;
  const size_t size = std::max<size_t>(total, 2);
  auto block = std::make_unique<unsigned char[]>(size);
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
  block[0] = static_cast<unsigned char>(word >> 8);
  block[1] = static_cast<unsigned char>(word);
  const int r = WriteData(request.data(), block.get(), timeout, flags);
  const unsigned low = static_cast<unsigned>(r) & 0xFFFF;
  const unsigned equal = static_cast<unsigned>(r) >> 16;
  FUZZ_CHECK(r == 0 || r == 1 || (low & 3) == 3);
  FUZZ_CHECK((low & ~31u) == 0);
  if (!(flags & 1)) FUZZ_CHECK((low & 12) == 0 && equal == 0);
  if (low & 8) FUZZ_CHECK((low & 4) && equal == total);
  if ((low & 4) && !(low & 8)) FUZZ_CHECK(equal < total);
  if (!(flags & 2)) FUZZ_CHECK((low & 16) == 0);
  if ((flags & 3) == 3 && (low & 16)) FUZZ_CHECK(low & 8);
}

void CheckProgramSide(uint8_t mode, uint8_t choice, uint16_t word) {
  ResetLink();
  ActivePort = 0;  // the USB link without an adapter: the HID bridge
  InstrumentType = 10;
  BridgeGetData = GetData;
  BridgeWriteData = WriteData;
  if (mode == 2) {
    const int32_t capacity = Capacities[choice & 7];
    auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    const int32_t count = NamedTransfer(buffer.get(), capacity, "READ_012");
    FUZZ_CHECK(count >= 0 && count <= capacity);
    FUZZ_CHECK(HidReply.size() <= HidReplyCapacity);
    if (count > 0) FUZZ_CHECK(std::equal(buffer.get(), buffer.get() + count, HidReply.begin() + 2));
  } else {
    const uint16_t count = word % 1024;
    auto data = std::make_unique<uint8_t[]>(count);
    for (uint16_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i);
    const uint16_t r = HidWriteNamed("WRITE_012", BuildImageFrame(data.get(), count, FrameCountOrder::WordOrder), 20, 0);
    FUZZ_CHECK(r == 0 || r == 1 || r == 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeaderLength) return 0;
  const uint8_t mode = data[0] & 3;
  const unsigned long timeout = data[1];
  const uint8_t choice = data[2];
  const uint16_t word = static_cast<uint16_t>(data[4] << 8 | data[5]);

  ResetBridgeState();
  auto device = std::make_unique<ReplayDevice>(data + HeaderLength, size - HeaderLength, data[3]);
  ReplayDevice& replay = *device;
  CurrentDevice = std::move(device);

  switch (mode) {
    case 0:
      CheckGetData(replay, timeout);
      break;
    case 1:
      CheckWriteData(timeout, choice, word);
      break;
    default:
      CheckProgramSide(mode, choice, word);
      break;
  }
  ResetBridgeState();
  return 0;
}
