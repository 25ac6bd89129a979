// Where the lines lie for each instrument type, as the geometry table gives
// it, against the simulated instrument of that type: the lines' place in the
// memory image, their length and stride, the pages shown and how much may be
// typed into a line.
#include <gtest/gtest.h>

#include <string>

#include "Instrument.h"
#include "ModelFamily.h"

namespace {

uint16_t MaskOf(int type) { return TypeBit(static_cast<uint8_t>(type)); }

TEST(Geometry, EachTypesAreaIsWhereTheInstrumentKeepsItsLines) {
  for (int type = 1; type <= 10; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    const sim::Geometry inst = sim::GeometryOf(type);
    const LineGeometry& g = GeometryFor(MaskOf(type));
    if (inst.lineCount == 0) {
      EXPECT_EQ(g.areaLength, 0);
      EXPECT_EQ(g.lineStride, 0);
      EXPECT_EQ(g.readName, nullptr);
      continue;
    }
    EXPECT_EQ(g.areaOffset, inst.lineOffset);
    EXPECT_EQ(g.areaLength, inst.LinesLength());
    EXPECT_EQ(g.lineStride, inst.lineStride);
    // Pages 4 to 8 for the models of eight lines only.
    EXPECT_EQ(ShowsAllPages(MaskOf(type)), inst.lineCount == 8);
    // The area fits the memory image and the instrument's own area.
    EXPECT_LE(g.areaOffset + g.areaLength, 256);
    EXPECT_LE(inst.lineOffset + inst.LinesLength(), inst.areaLength);
    // As much may be typed as the instrument keeps of a line.
    sim::Instrument instrument(sim::Options{.type = type});
    instrument.SetLine(0, std::string(40, 'x'));
    EXPECT_EQ(TypingLimit(g.lineStride), static_cast<int32_t>(instrument.Line(0).size()));
  }
}

TEST(Geometry, TheNamedModelsReadTheirWholeImageByName) {
  EXPECT_STREQ(GeometryFor(MaskOf(9)).readName, "READ_001");
  EXPECT_EQ(GeometryFor(MaskOf(9)).readCapacity, sim::GeometryOf(9).areaLength);
  EXPECT_STREQ(GeometryFor(MaskOf(10)).readName, "READ_012");
  EXPECT_EQ(GeometryFor(MaskOf(10)).readCapacity, sim::GeometryOf(10).areaLength);
  for (int type = 1; type <= 8; ++type) EXPECT_EQ(GeometryFor(MaskOf(type)).readName, nullptr) << "type " << type;
}

TEST(Geometry, NoTypeYetHasNoLinesAndNoTypingLimit) {
  const LineGeometry& g = GeometryFor(0);
  EXPECT_EQ(g.areaLength, 0);
  EXPECT_EQ(g.lineStride, 0);
  EXPECT_TRUE(ShowsAllPages(0));
  EXPECT_EQ(TypingLimit(0), -1);
}

}  // namespace
