// Where the lines lie for each instrument type, as the worker's table gives it.
#include <gtest/gtest.h>

#include "InstrumentWorker.h"

namespace {

TEST(Geometry, EachTypeGetsItsArea) {
  struct Row {
    int type;
    uint16_t offset, length, stride;  // stride 0: LineStride keeps its value
    const char* read;
    bool allPages;
  };
  const Row rows[] = {
      {0, 0, 0, 0, nullptr, true},       {1, 0, 0, 0, nullptr, true},     {3, 0, 0, 0, nullptr, true},
      {4, 33, 63, 21, nullptr, false},   {5, 33, 63, 21, nullptr, false}, {6, 33, 192, 24, nullptr, true},
      {7, 33, 192, 24, nullptr, true},   {8, 34, 192, 24, nullptr, true}, {9, 23, 192, 24, "READ_001", true},
      {10, 0, 192, 24, "READ_012", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const uint16_t mask = r.type ? static_cast<uint16_t>(1u << (r.type - 1)) : 0;
    const LineGeometry& g = GeometryFor(mask);
    EXPECT_EQ(g.areaOffset, r.offset);
    EXPECT_EQ(g.areaLength, r.length);
    EXPECT_EQ(g.lineStride, r.stride);
    EXPECT_STREQ(g.readName, r.read);
    EXPECT_EQ(ShowsAllPages(mask), r.allPages);
    // The area fits the memory image.
    EXPECT_LE(g.areaOffset + g.areaLength, 256);
  }
  EXPECT_EQ(TypingLimit(24), 23);
  EXPECT_EQ(TypingLimit(21), 20);
  EXPECT_EQ(TypingLimit(0), -1);
}

}  // namespace
