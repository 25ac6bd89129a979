#include "AddressLines.h"

#include <algorithm>

LineBuffer NewLines{};
LineBuffer OldLines{};
uint16_t LineStride = 0;
uint16_t AreaLength = 0;
uint16_t AreaOffset = 0;

namespace {

// The German letters of the older instruments: DOS code page 437 (850 has
// them at the same places) against Windows-1252.
struct LetterPair {
  uint8_t stored;
  uint8_t display;
};
constexpr std::array<LetterPair, 7> GermanLetters = {{
    {0x84, 0xE4},  // ä
    {0x94, 0xF6},  // ö
    {0x81, 0xFC},  // ü
    {0xE1, 0xDF},  // ß
    {0x8E, 0xC4},  // Ä
    {0x99, 0xD6},  // Ö
    {0x9A, 0xDC},  // Ü
}};

bool UsesDosLetters(uint8_t instrumentType) { return instrumentType < FirstUnicodeSafeType; }

}  // namespace

std::string SlotText(const LineBuffer& lines, int32_t k, uint16_t stride) {
  if (stride == 0 || k < 0 || k >= LineCount) return {};
  const size_t start = static_cast<size_t>(k) * stride;
  if (start >= lines.size()) return {};
  // As StoreSlotText: a slot cut off by the end of the buffer keeps a byte for its NUL.
  const size_t limit = std::min<size_t>(stride, lines.size() - start) - 1;
  const auto first = lines.begin() + static_cast<std::ptrdiff_t>(start);
  const auto end = std::find(first, first + static_cast<std::ptrdiff_t>(limit), uint8_t{0});
  return std::string(first, end);
}

void StoreSlotText(LineBuffer& lines, int32_t k, uint16_t stride, const std::string& text) {
  if (stride == 0 || k < 0 || k >= LineCount) return;
  const size_t start = static_cast<size_t>(k) * stride;
  if (start >= lines.size()) return;
  // Room for the text and its NUL inside the slot and inside the buffer.
  const size_t room = std::min<size_t>(stride, lines.size() - start) - 1;
  const size_t n = std::min(text.size(), room);
  std::copy_n(text.begin(), n, lines.begin() + static_cast<std::ptrdiff_t>(start));
  lines[start + n] = 0;
}

std::string ToDisplayForm(std::string text, uint8_t instrumentType) {
  if (!UsesDosLetters(instrumentType)) return text;
  for (char& c : text)
    for (const LetterPair& p : GermanLetters)
      if (static_cast<uint8_t>(c) == p.stored) {
        c = static_cast<char>(p.display);
        break;
      }
  return text;
}

std::string ToStoredForm(std::string text, uint8_t instrumentType) {
  if (!UsesDosLetters(instrumentType)) return text;
  for (char& c : text)
    for (const LetterPair& p : GermanLetters)
      if (static_cast<uint8_t>(c) == p.display) {
        c = static_cast<char>(p.stored);
        break;
      }
  return text;
}

std::string PreviewText(const LineBuffer& lines, uint16_t stride) {
  std::string preview;
  for (int32_t k = 0; k < LineCount; ++k) {
    preview += SlotText(lines, k, stride);
    preview += '\n';
  }
  return preview;
}

void ResetAddressLines() {
  NewLines.fill(0);
  OldLines.fill(0);
  LineStride = 0;
  AreaLength = 0;
  AreaOffset = 0;
}
