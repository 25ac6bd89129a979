// linewright-cli as a workshop script runs it: a child process against the
// simulated instrument, served by this test on a pseudo-terminal, through the
// fake USB serial driver, behind an adapter of the kernel's own driver, or as
// a virtual HID device.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "AddressLines.h"
#include "Backup.h"
#include "CliFixture.h"
#include "Instrument.h"
#include "Link.h"
#include "Windows1252.h"

using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// Every model on its link kind.

struct ModelCase {
  const char* name;
  int type;
  sim::LinkKind kind;
  int port;          // where the tool finds it
  const char* link;  // how the trace names the link
  bool kernelAdapter = false;  // the pseudo-terminal is an adapter of the kernel's driver
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

const ModelCase ModelCases[] = {
    {"type1_com", 1, sim::LinkKind::Com, 2, "COM2"},  {"type2_com", 2, sim::LinkKind::Com, 2, "COM2"},
    {"type3_com", 3, sim::LinkKind::Com, 2, "COM2"},  {"type4_com", 4, sim::LinkKind::Com, 2, "COM2"},
    {"type5_com", 5, sim::LinkKind::Com, 2, "COM2"},  {"type6_com", 6, sim::LinkKind::Com, 2, "COM2"},
    {"type7_com", 7, sim::LinkKind::Com, 2, "COM2"},  {"type8_com", 8, sim::LinkKind::Com, 2, "COM2"},
    {"type9_com", 9, sim::LinkKind::Com, 2, "COM2"},  {"type6_usb", 6, sim::LinkKind::D2xx, 0, "USB"},
    {"type10_hid", 10, sim::LinkKind::Hid, 0, "HID"},
    {"type1_usb_kernel", 1, sim::LinkKind::Com, 0, "USB", true},
    {"type2_usb_kernel", 2, sim::LinkKind::Com, 0, "USB", true},
    {"type3_usb_kernel", 3, sim::LinkKind::Com, 0, "USB", true},
    {"type4_usb_kernel", 4, sim::LinkKind::Com, 0, "USB", true},
    {"type5_usb_kernel", 5, sim::LinkKind::Com, 0, "USB", true},
    {"type6_usb_kernel", 6, sim::LinkKind::Com, 0, "USB", true},
    {"type7_usb_kernel", 7, sim::LinkKind::Com, 0, "USB", true},
    {"type8_usb_kernel", 8, sim::LinkKind::Com, 0, "USB", true},
    {"type9_usb_kernel", 9, sim::LinkKind::Com, 0, "USB", true},
};

class EveryModel : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    sim::Instrument& inst = cli.Start(GetParam().type, GetParam().kind);
    if (GetParam().kernelAdapter) cli.PutBehindKernelAdapter();
    geometry = inst.GetGeometry();
    // Line 1 with a German letter in the model's stored form.
    for (int k = 0; k < geometry.lineCount; ++k)
      inst.SetLine(k, ToStoredForm(k == 0 ? "M\xFCller Service" : "Line " + std::to_string(k + 1), Type()));
  }
  uint8_t Type() const { return static_cast<uint8_t>(GetParam().type); }
  std::string SafeName() const { return SafeFileNamePart(ShownId(GetParam().type)); }
  // The JSON members that identify the instrument.
  std::string IdentityJson() const {
    return "\"port\":" + std::to_string(GetParam().port) + ",\"type\":" + std::to_string(GetParam().type) +
           ",\"id\":" + Quoted(ShownId(GetParam().type));
  }

  CliFixture cli;
  sim::Geometry geometry;
};

TEST_P(EveryModel, IdentifiesAndTracesEveryByte) {
  const CliRun run = cli.Cli({"--json", "--trace", cli.Path("trace.txt"), "identify"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{" + IdentityJson() + "}\n");

  const std::string trace = ReadFile(cli.Path("trace.txt"));
  // The version command goes out first, on the link the instrument is on.
  const std::string link = (std::string(GetParam().link) + "    ").substr(0, 4);
  EXPECT_NE(trace.find(" ms " + link + " -> "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ms " + link + " <- "), std::string::npos) << trace;

  const CliRun text = cli.Cli({"identify"});
  EXPECT_EQ(text.out, "port: " + std::to_string(GetParam().port) + "\ntype: " + std::to_string(GetParam().type) +
                          "\nid: " + ShownId(GetParam().type) + "\n");
}

TEST_P(EveryModel, ReadsTheLinesInDisplayForm) {
  const CliRun run = cli.Cli({"read", "--json", "--out", cli.Path("saved.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string lines;
  for (int k = 0; k < geometry.lineCount; ++k)
    lines += std::string(k ? "," : "") + Quoted(k == 0 ? "M\u00FCller Service" : "Line " + std::to_string(k + 1));
  const int stride = geometry.lineCount ? geometry.lineStride : 0;
  const int area = geometry.lineCount ? (geometry.lineCount == 3 ? 63 : 192) : 0;
  EXPECT_EQ(run.out, "{" + IdentityJson() + ",\"line_stride\":" + std::to_string(stride) +
                         ",\"area_length\":" + std::to_string(area) + ",\"lines\":[" + lines + "]}\n");

  // The address file holds the lines in stored form, in their slots.
  const std::string saved = ReadFile(cli.Path("saved.txt"));
  ASSERT_EQ(saved.size(), LineBufferSize);
  if (geometry.lineCount > 0) {
    EXPECT_EQ(saved.substr(geometry.lineStride, 6), ToStoredForm("Line 2", Type()));
  }
}

TEST_P(EveryModel, WritesTypedLinesKeepsABackupAndVerifies) {
  // "Grüße ✓": the check mark has no Windows-1252 form.
  const CliRun run = cli.Cli({"write", "--json", "--line", "2=Gr\u00FC\u00DFe \u2713", "--line=1=First"});
  if (geometry.lineCount == 0) {
    // No address area: the write fails as in the window, and nothing is stored.
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find("write error"), std::string::npos) << run.err;
    EXPECT_EQ(cli.Instrument().StoredWrites(), 0u);
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(cli.Instrument().Line(0), "First");
  EXPECT_EQ(cli.Instrument().Line(1), ToStoredForm("Gr\xFC\xDF" "e ?", Type()));
  EXPECT_EQ(cli.Instrument().Line(2), ToStoredForm("Line 3", Type()));
  EXPECT_NE(run.err.find("line 2: 1 character(s) have no Windows-1252 form and became '?'"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("verified"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.rfind("{\"result\":\"ok\",", 0), 0u) << run.out;
  if (Type() == 10) {
    EXPECT_NE(run.out.find("\"res_write\":"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"res_save\":"), std::string::npos) << run.out;
  }

  // The backup holds the lines as they were read, and the output names it.
  const auto backups = cli.Backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(run.out.find(backups[0].string()), std::string::npos);
  EXPECT_EQ(backups[0].filename().string().rfind(SafeName(), 0), 0u) << backups[0];
  LineBuffer kept{};
  const std::string bytes = ReadFile(backups[0]);
  ASSERT_EQ(bytes.size(), LineBufferSize);
  std::copy(bytes.begin(), bytes.end(), kept.begin());
  EXPECT_EQ(SlotText(kept, 0, geometry.lineStride), ToStoredForm("M\xFCller Service", Type()));
}

// The models that keep address lines.
class ModelWithLines : public EveryModel {};

std::vector<ModelCase> ModelsWithLines() {
  std::vector<ModelCase> cases;
  for (const ModelCase& c : ModelCases)
    if (sim::GeometryOf(c.type).lineCount > 0) cases.push_back(c);
  return cases;
}

TEST_P(ModelWithLines, WritesTheLinesOfAnAddressFile) {
  LineBuffer file{};
  for (int k = 0; k < LineCount; ++k)
    StoreSlotText(file, k, geometry.lineStride, ToStoredForm("\xC4nderung " + std::to_string(k + 1), Type()));
  std::ofstream(cli.Path("lines.txt"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  fs::permissions(cli.Path("lines.txt"), fs::perms::owner_read);  // a read-only file loads

  const CliRun run = cli.Cli({"write", "--from", cli.Path("lines.txt"), "--line", "3=Typed"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ok\n");
  for (int k = 0; k < geometry.lineCount; ++k)
    EXPECT_EQ(cli.Instrument().Line(k), k == 2 ? "Typed" : ToStoredForm("\xC4nderung " + std::to_string(k + 1), Type()));
}

TEST(CliPorts, ListsTheLinksAndTheInstrumentsWithoutOpeningAPort) {
  CliFixture cli;
  cli.Start(10, sim::LinkKind::Hid);
  sim::Options type6;
  type6.type = 6;
  sim::Instrument onCom(type6);
  auto com = sim::Serve(onCom, sim::LinkKind::Com, cli.Path("com"), "ttyPorts");
  cli.SetEnv("LINEWRIGHT_COM2", com->Path());

  const CliRun run = cli.Cli({"--json", "ports"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("{\"port\":1,\"device\":\"" + cli.Path("com/none1") +
                         "\",\"exists\":false,\"access\":false,\"scanned\":true,\"by_id\":[]}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"port\":2,\"device\":\"" + com->Path() + "\",\"exists\":true,\"access\":true"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"driver_loaded\":true,\"adapters\":[]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"hid\":[{\"index\":0,\"name\":\"" + sim::HidFullName(10) + "\",\"instrument\":true}]"),
            std::string::npos)
      << run.out;
  // The serial port was never opened: its line settings are as they were.
  EXPECT_EQ(com->Connections(), 0);

  const CliRun text = cli.Cli({"ports"});
  EXPECT_NE(text.out.find("<- instrument (KalmitronVA)"), std::string::npos) << text.out;
  // An instrument command does open it (and --port puts COM2 before the USB link).
  const CliRun identify = cli.Cli({"--port", "2", "--json", "identify"});
  EXPECT_EQ(identify.out, "{\"port\":2,\"type\":6,\"id\":\"Kalmitron V4.10\"}\n") << identify.err;
  EXPECT_GE(com->Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cli, EveryModel, ::testing::ValuesIn(ModelCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cli, ModelWithLines, ::testing::ValuesIn(ModelsWithLines()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
