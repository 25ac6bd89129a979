// The eight address lines: the two line buffers, the geometry of the lines in
// them, the text of one slot, stored and display form, and the preview.
//
// Buffer rule (the one mechanism, used everywhere): NewLines, OldLines,
// LineStride, AreaLength and AreaOffset are touched only on the main thread.
// The worker never reads or writes them directly; it reaches them only inside
// a routine that it hands to the main thread with Synchronize (WorkerHost.h),
// where it runs between the window's handlers and so never overlaps them. A
// write copies NewLines inside such a routine and then works from the copy.
// The command-line tool has only one thread and so keeps the rule trivially.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t LineBufferSize = 192;
inline constexpr int32_t LineCount = 8;
// The instrument types from which on both forms are the same bytes.
inline constexpr uint8_t FirstUnicodeSafeType = 9;

using LineBuffer = std::array<uint8_t, LineBufferSize>;

// The lines as the user edits them, in stored form; written to the instrument
// and to the address file.
extern LineBuffer NewLines;
// The lines as last read from the instrument, in stored form.
extern LineBuffer OldLines;
// Bytes of one line's slot: 0 (none yet), 24 or 21.
extern uint16_t LineStride;
// Bytes of the instrument's address area: 192, 63 or 0.
extern uint16_t AreaLength;
// Where the address area begins in the instrument's memory image.
extern uint16_t AreaOffset;

// Text of slot k (0 to 7) of the buffer with the given stride: its bytes up to
// the first NUL, never more than stride - 1 bytes; a slot that the end of the
// buffer cuts off keeps its last byte for the NUL, as StoreSlotText does. Empty with stride 0 or k out of range.
std::string SlotText(const LineBuffer& lines, int32_t k, uint16_t stride);
// Writes text, cut to stride - 1 bytes, and one NUL at the start of slot k;
// the bytes of the slot after the NUL keep their values. Nothing with stride
// 0 or k out of range; at the end of the buffer the text is cut so that its
// NUL still fits.
void StoreSlotText(LineBuffer& lines, int32_t k, uint16_t stride, const std::string& text);

// Stored form (the instrument's DOS code page for types below 9) to display
// form (Windows-1252) and back; for types 9 and 10 both are the same bytes.
// Seven letters are mapped; all other bytes pass unchanged. The two directions
// are not inverse for every byte: a stored 0xE4 displays as itself and stores
// back as 0x84.
std::string ToDisplayForm(std::string text, uint8_t instrumentType);
std::string ToStoredForm(std::string text, uint8_t instrumentType);

// The texts of the eight slots of the buffer, each followed by a line feed,
// in stored form (always eight lines, whatever AreaLength is).
std::string PreviewText(const LineBuffer& lines, uint16_t stride);

// Buffers zero, geometry 0: the values at program start.
void ResetAddressLines();
