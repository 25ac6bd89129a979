#include "Identification.h"

#include <string>

#include "Commands.h"
#include "LinkState.h"
#include "Transport.h"

namespace {

// Answers of 10 characters or fewer carry no identification.
constexpr size_t MinAnswerLength = 11;
// The line feed and what follows it up to this many characters in all are cut.
constexpr size_t LineFeedCut = 10;

std::string DecimalBytes(const uint8_t* bytes, uint32_t n) {
  std::string text;
  for (uint32_t i = 0; i < n; ++i) text += std::to_string(bytes[i]) + ' ';
  return text;
}

}  // namespace

bool CleanVersionAnswer(std::string& answer) {
  if (auto lf = answer.find(static_cast<char>(VersionLineFeed)); lf != std::string::npos)
    answer.erase(lf, LineFeedCut);
  if (answer.size() < MinAnswerLength) return false;
  if (static_cast<uint8_t>(answer.front()) == VersionFiller) answer.erase(0, 2);
  if (static_cast<uint8_t>(answer.back()) > 0x80) answer.back() = ' ';
  return true;
}

ModelMatch FindModel(std::string_view id) {
  for (const ModelRow& row : ModelTable) {
    if (id.find(row.text) == std::string_view::npos) continue;
    if (row.newFirmwareType == 0) return {row.type, row.swapWords};
    // The version number decides: the character before the first '.' that
    // has one before it. Without such a '.' the instrument cannot be told
    // and nothing matches.
    size_t dot = id.find('.', 1);
    if (dot == std::string_view::npos) return {};
    if (static_cast<uint8_t>(id[dot - 1]) >= static_cast<uint8_t>(row.newFirmwareFrom))
      return {row.newFirmwareType, row.newFirmwareSwapWords};
    return {row.type, row.swapWords};
  }
  return {};
}

bool CheckVersion() {
  const int32_t remembered = ReplyTimeout;
  ReplyTimeout = 200;
  Log(2, "Check Version");
  SendText(std::string(VersionCommand));
  IdString.assign(1, 'c');  // a link was opened and asked

  uint8_t bytes[VersionAnswerMax];
  const uint32_t count = ReceiveCount(bytes, VersionAnswerMax);
  Log(2, "read %d VersionBytes", static_cast<int>(count));
  Log(2, "string= %s", DecimalBytes(bytes, count).c_str());

  std::string answer(reinterpret_cast<const char*>(bytes), count);
  if (!CleanVersionAnswer(answer)) {
    ReplyTimeout = remembered;
    return false;
  }
  IdString = answer;
  Log(0, "Port: %d; IDString: %s", ActivePort, IdString.c_str());

  const ModelMatch found = FindModel(IdString);
  // All three in one step, after the search: the window reads the type from
  // its own thread and must never see a half-made identity.
  InstrumentType = found.type;
  InstrumentTypeMask = TypeBit(found.type);
  SwapWords = found.swapWords;

  if (found.type != 0) return true;
  ReplyTimeout = remembered;
  return false;
}
