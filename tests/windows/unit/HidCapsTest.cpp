// The report lengths of a HID device of the instruments' collection, as
// HidP_GetCaps gives them (the report number counted): 65 each way is the
// instruments' own; any other length is named in the bridge library's
// error text and in the ports command's list.
#include <gtest/gtest.h>

#include <string>

#include "HidCaps_win.h"
#include "Ports.h"

namespace {

struct LengthCase {
  USHORT in, out;
  const char* mismatch;  // "" for none
};

TEST(HidCaps, ReportLengthsOtherThanTheInstrumentsAreNamed) {
  const LengthCase cases[] = {
      {65, 65, ""},
      {33, 33, "reports of 33 bytes in and 33 out (the report number included), not the instruments' 65"},
      {65, 9, "reports of 65 bytes in and 9 out (the report number included), not the instruments' 65"},
      {64, 64, "reports of 64 bytes in and 64 out (the report number included), not the instruments' 65"},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out));
    const std::string text = ReportLengthMismatch({InstrumentUsagePage, InstrumentUsage, c.in, c.out});
    if (*c.mismatch == '\0') {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text.rfind(c.mismatch, 0), 0u) << text;
      EXPECT_NE(text.find("read and written as 64-byte reports"), std::string::npos) << text;
    }
  }
}

TEST(HidCaps, PortsListsADeviceWhoseLengthsAreNotTheInstruments) {
  PortReport report;
  report.hidMismatches.push_back("\\\\?\\hid#vid_0403&pid_6001#1: " +
                                 ReportLengthMismatch({InstrumentUsagePage, InstrumentUsage, 33, 33}));
  const std::string text = PortReportText(report);
  EXPECT_NE(text.find("  HID device \\\\?\\hid#vid_0403&pid_6001#1: reports of 33 bytes in and 33 out"),
            std::string::npos)
      << text;
  EXPECT_NE(PortReportJson(report).find("\"hid_mismatches\":[\"\\\\\\\\?\\\\hid#vid_0403&pid_6001#1: reports of 33 bytes"),
            std::string::npos)
      << PortReportJson(report);
}

}  // namespace
