// linewright-cli.exe under Wine as a workshop script on Windows runs it,
// against the simulated instrument that this test serves on a
// pseudo-terminal and links as COM2 of the harness's Wine prefix
// (scripts/windows-test.sh sets WINEPREFIX and LINEWRIGHT_WINDOWS_BIN).
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AddressLines.h"
#include "Backup.h"
#include "CliRunner.h"
#include "ComPort.h"
#include "Firmware.h"
#include "IniFile.h"
#include "Instrument.h"
#include "Json.h"
#include "Link.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Made-up handshake rules and save byte, read by the simulator and the tool
// from the same settings file.
std::string FirmwareSettings() {
  const std::string one = AnswerTableText([](uint8_t c) { return static_cast<uint8_t>(c ^ 0x5A); });
  const std::string two = AnswerTableText([](uint8_t c) { return static_cast<uint8_t>(c * 7 + 3); });
  return "[Firmware]\nHandshakeAnswer1=" + one + "\nHandshakeAnswer2=" + two + "\nSaveConfirmByte=0xA7\n";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The identification as the tool shows it: the model's text without its line end.
std::string ShownId(int type) {
  const std::string id = sim::DefaultIdentification(type);
  return id.substr(0, id.find_first_of("\r\n"));
}

// A pseudo-terminal that nobody answers on: a COM port with no instrument.
class SilentPort {
 public:
  SilentPort() {
    int slave = -1;
    char name[256];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    ::close(slave);
    path_ = name;
  }
  ~SilentPort() { ::close(master_); }
  const std::string& Path() const { return path_; }
  // The line settings of the pair, as the far side's program left them.
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// A COM port whose terminal holds back all output (tcflow TCOOFF), as a
// port whose handshake line stays off or whose adapter hangs: every write
// runs into its time limit.
class StoppedPort {
 public:
  StoppedPort() {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    tcflow(slave_, TCOOFF);
    path_ = name;
  }
  ~StoppedPort() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

// "Jürgen Łódź" in UTF-8: a folder name no ANSI code page holds all of.
const std::string Juergen = "J\xC3\xBCrgen \xC5\x81\xC3\xB3" "d\xC5\xBA";

class WineCli {
 public:
  WineCli() {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* bin = std::getenv("LINEWRIGHT_WINDOWS_BIN");
    if (!prefix || !*prefix || !bin || !*bin) return;
    prefix_ = prefix;
    exe_ = fs::absolute(fs::path(bin) / "linewright-cli.exe").string();
    for (const char* sub : {"home", "sim", "hid"}) fs::create_directories(Path(sub));
    settings_ = Path("linewright.conf");
    std::ofstream(settings_) << FirmwareSettings();
    env_ = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", Path("home")},
        {"LC_ALL", "C.UTF-8"},  // how Wine reads the bytes of the command line it is given
        {"WINEPREFIX", prefix_},
        {"WINEDEBUG", "-all"},
        {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
        // Wine gives every program %APPDATA% and %LOCALAPPDATA% of the
        // prefix's user, whatever the environment says.
        {"LINEWRIGHT_CONFIG", WindowsPath(settings_)},
        // The USB link finds no adapter (no ftd2xx.dll) and no HID device
        // but the simulated ones of this folder.
        {"HIDBRIDGE_VIRTUAL_DIR", WindowsPath(Path("hid"))},
    };
    // COM ports of the prefix lead nowhere until a test puts something there.
    for (int n = 1; n <= 9; ++n) Unlink(n);
    ClearBackups();
  }
  ~WineCli() {
    if (prefix_.empty()) return;
    for (int n = 1; n <= 9; ++n) Unlink(n);
    ClearBackups();
  }

  bool Ready() const { return !prefix_.empty(); }
  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }
  // The same file as Wine names it: drive Z: is the root of the Unix tree.
  static std::string WindowsPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }

  void Link(int port, const std::string& device) {
    Unlink(port);
    fs::create_symlink(device, ComLink(port));
  }
  void Unlink(int port) {
    std::error_code ec;
    fs::remove(ComLink(port), ec);
  }

  sim::Instrument& Start(int type, sim::Options options = {}) {
    options.type = type;
    IniFile firmware;
    firmware.Load(settings_);
    options.firmware = firmware;
    instrument_ = std::make_unique<sim::Instrument>(options);
    link_ = sim::Serve(*instrument_, sim::LinkKind::Com, Path("sim"));
    Link(2, link_->DevicePath());
    return *instrument_;
  }

  // The tool in another folder (copied there with the bridge library).
  void MoveTo(const std::string& folder) {
    fs::create_directories(folder);
    const fs::path from = fs::path(exe_).parent_path();
    for (const char* file : {"linewright-cli.exe", "hidbridge.dll"})
      fs::copy_file(from / file, fs::path(folder) / file, fs::copy_options::overwrite_existing);
    exe_ = folder + "/linewright-cli.exe";
  }

  CliRun Cli(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{exe_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/wine", all, env_, 120);
  }
  // The Linux tool against the same instrument, for the timing beside it.
  CliRun LinuxCli(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                           {"HOME", Path("home")},
                                           {"XDG_DATA_HOME", Path("home")},
                                           {"LINEWRIGHT_CONFIG", settings_},
                                           {"LINEWRIGHT_COM1", Path("no-com1")},
                                           {"LINEWRIGHT_COM2", link_->DevicePath()},
                                           {"HIDBRIDGE_VIRTUAL_DIR", Path("hid")},
                                           {"FAKE_FTD2XX_DIR", Path("hid")}};
    return RunProgram(CLI_PATH, arguments, env, 60);
  }

  // The backups in %LOCALAPPDATA%\linewright\backups of the prefix's user.
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::path& folder : BackupFolders())
      for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
    return files;
  }

  sim::Instrument& Instrument() { return *instrument_; }

 private:
  std::string ComLink(int port) const { return prefix_ + "/dosdevices/com" + std::to_string(port); }
  std::vector<fs::path> BackupFolders() const {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const auto& user : fs::directory_iterator(prefix_ + "/drive_c/users", ec))
      folders.push_back(user.path() / "AppData" / "Local" / "linewright" / "backups");
    return folders;
  }
  void ClearBackups() const {
    std::error_code ec;
    for (const fs::path& folder : BackupFolders()) fs::remove_all(folder, ec);
  }

  sim::TempDir dir_;
  std::string prefix_, exe_, settings_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<sim::Instrument> instrument_;
  std::unique_ptr<sim::Link> link_;
};

#define REQUIRE_WINE(cli) \
  if (!(cli).Ready()) GTEST_SKIP() << "WINEPREFIX and LINEWRIGHT_WINDOWS_BIN unset (run scripts/windows-test.sh)"

// ---------------------------------------------------------------------------
// Every model of types 1 to 9 on a COM port.

class EveryComModel : public ::testing::TestWithParam<int> {
 protected:
  uint8_t Type() const { return static_cast<uint8_t>(GetParam()); }
  std::string Identity() const {
    return "\"port\":2,\"type\":" + std::to_string(GetParam()) + ",\"id\":\"" + ShownId(GetParam()) + "\"";
  }
  WineCli cli;
};

TEST_P(EveryComModel, IdentifiesReadsAndWritesWithItsReadBack) {
  REQUIRE_WINE(cli);
  sim::Instrument& inst = cli.Start(GetParam());
  const int lines = inst.GetGeometry().lineCount;
  for (int k = 0; k < lines; ++k)
    inst.SetLine(k, ToStoredForm(k == 0 ? "M\xFCller Service" : "Line " + std::to_string(k + 1), Type()));

  const CliRun identify = cli.Cli({"--json", "identify"});
  ASSERT_EQ(identify.status, 0) << identify.err;
  EXPECT_EQ(identify.out, "{" + Identity() + "}\n");

  // The lines in display form, printed in UTF-8.
  const CliRun read = cli.Cli({"--json", "read"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out.rfind("{" + Identity(), 0), 0u) << read.out;
  if (lines == 0) {
    // Types 1 to 3 keep no address lines: there is nothing to write.
    EXPECT_TRUE(Contains(read.out, "\"lines\":[]}\n")) << read.out;
    return;
  }
  std::string shown = "\"lines\":[\"M\xC3\xBCller Service\"";
  for (int k = 1; k < lines; ++k) shown += ",\"Line " + std::to_string(k + 1) + "\"";
  EXPECT_TRUE(Contains(read.out, shown + "]}\n")) << read.out;

  // A UTF-8 line from the wide command line, written and read back by the tool.
  const CliRun write = cli.Cli({"--json", "write", "--line", "1=Stra\xC3\x9F" "e 5, K\xC3\xB6ln"});
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(write.out.rfind("{\"result\":\"ok\"", 0), 0u) << write.out;
  EXPECT_EQ(inst.Line(0), ToStoredForm("Stra\xDF" "e 5, K\xF6ln", Type()));
  EXPECT_EQ(inst.Line(1), ToStoredForm("Line 2", Type()));

  // The backup in %LOCALAPPDATA% holds the lines as they were before.
  const std::vector<fs::path> backups = cli.Backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].filename().string().rfind(SafeFileNamePart(ShownId(GetParam())) + "_", 0), 0u);
  const std::string kept = ReadFile(backups[0]);
  ASSERT_EQ(kept.size(), 192u);
  const std::string before = ToStoredForm("M\xFCller Service", Type());
  EXPECT_EQ(kept.substr(0, before.size()), before);
}

INSTANTIATE_TEST_SUITE_P(Wine, EveryComModel, ::testing::Range(1, 10),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// The exit statuses that a script on Windows relies on.

struct FailureCase {
  const char* name;
  std::function<void(WineCli&)> arrange;
  std::vector<std::string> arguments;
  int status;
  const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase FailureCases[] = {
    {"no_com_port", [](WineCli&) {}, {"read"}, 3, "COM1 and COM2 not available"},
    {"no_instrument_on_either_port",
     [](WineCli& c) {
       static SilentPort one, two;
       c.Link(1, one.Path());
       c.Link(2, two.Path());
     },
     {"identify"}, 4, "no instrument found"},
    {"instrument_silent",
     [](WineCli& c) { c.Start(6).SetFaults({.silentFrom = sim::Step::Identification}); }, {"identify"}, 4,
     "no instrument found"},
    {"no_address_block", [](WineCli& c) { c.Start(6).SetFaults({.silentFrom = sim::Step::AddressBlock}); },
     {"read"}, 5, "no adress memory"},
    {"write_refused", [](WineCli& c) { c.Start(6).SetFaults({.wrongAt = sim::Step::LetterAck}); },
     {"write", "--line", "1=x"}, 6, "write error"},
    {"missing_file", [](WineCli& c) { c.Start(6); }, {"write", "--from", "C:\\nowhere\\adress.txt"}, 1,
     "cannot load the address file C:\\nowhere\\adress.txt"},
    {"usage", [](WineCli&) {}, {"write", "--line", "9=x"}, 1, "--line wants K=TEXT with K from 1 to 8"},
};

class WineExitStatus : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WineExitStatus, SaysWhyOnStandardErrorAndInJson) {
  WineCli cli;
  REQUIRE_WINE(cli);
  GetParam().arrange(cli);
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.begin(), "--json");
  const CliRun run = cli.Cli(arguments);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  EXPECT_TRUE(Contains(run.err, std::string("linewright-cli: ") + GetParam().message)) << run.err;
  if (GetParam().status == 6)
    EXPECT_EQ(run.out.rfind("{\"result\":\"write error\"", 0), 0u) << run.out;
  else
    EXPECT_EQ(run.out.rfind("{\"error\":" + JsonString(GetParam().message).substr(0, JsonString(GetParam().message).size() - 1), 0), 0u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Wine, WineExitStatus, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What SetCommState makes of the port reaches the terminal under it:
// 9600 baud, 8 data bits, 1 stop bit, no parity, no flow control, and
// no byte changed on the way.
TEST(WineComPort, TheLineSettingsReachTheTerminal) {
  WineCli cli;
  REQUIRE_WINE(cli);
  SilentPort port;
  cli.Link(2, port.Path());
  const CliRun run = cli.Cli({"--port", "2", "identify"});
  EXPECT_EQ(run.status, 4) << run.err;  // nobody answers
  const termios t = port.Settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | INLCR | ICRNL | IGNCR), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// A write that runs into the port's time limit is a failure of the port, in
// the words of the Linux tool, not a short count that the protocol would
// take for an instrument that does not answer.
TEST(WineComPort, AWriteThatRunsIntoItsTimeLimitIsAPortError) {
  WineCli cli;
  REQUIRE_WINE(cli);
  StoppedPort port;
  cli.Link(2, port.Path());
  const CliRun run = cli.Cli({"--port", "2", "--verbose=1", "identify"});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(Contains(run.err, "COM2 (\\\\.\\COM2) did not send ")) << run.err;
  EXPECT_TRUE(Contains(run.err, " ms: the line takes no more bytes (is the device still working?)")) << run.err;
}

// ---------------------------------------------------------------------------
// Paths of a technician named Jürgen Łódź: the files the tool is pointed at
// keep their names, and the tool runs from a folder of that name.

TEST(WineUnicode, OutFromAndTraceKeepTheirNames) {
  WineCli cli;
  REQUIRE_WINE(cli);
  sim::Instrument& inst = cli.Start(6);
  inst.SetLine(0, ToStoredForm("M\xFCller Service", 6));
  const std::string folder = cli.Path(Juergen);
  fs::create_directories(folder);
  const std::string file = folder + "/M\xC3\xBCller.bin", trace = folder + "/Spur \xC5\x81\xC3\xB3" "d\xC5\xBA.txt";

  const CliRun read = cli.Cli({"read", "--out", WineCli::WindowsPath(file), "--trace", WineCli::WindowsPath(trace)});
  ASSERT_EQ(read.status, 0) << read.err;
  const std::string saved = ReadFile(file);
  ASSERT_EQ(saved.size(), 192u) << "no " << file << " among: " << [&] {
    std::string names;
    for (const auto& e : fs::directory_iterator(folder)) names += e.path().filename().string() + " ";
    return names;
  }();
  EXPECT_EQ(saved.substr(0, 14), ToStoredForm("M\xFCller Service", 6).substr(0, 14));
  EXPECT_TRUE(Contains(ReadFile(trace), " -> ")) << "no trace in " << trace;

  // Back into the instrument from the same file.
  inst.SetLine(0, ToStoredForm("Other", 6));
  const CliRun write = cli.Cli({"write", "--from", WineCli::WindowsPath(file)});
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(inst.Line(0), ToStoredForm("M\xFCller Service", 6));
}

// read --out onto a device: refused before anything is written, whatever
// the spelling (the device names in any folder and with any extension, the
// device namespace); the instrument's COM port among them is not touched.
TEST(WineAddressFile, ReadOutToADeviceIsRefused) {
  WineCli cli;
  REQUIRE_WINE(cli);
  cli.Start(6);
  for (const std::string device : {"NUL", "nul.txt", "C:\\AUX", "CON", "COM1", "\\\\.\\COM2"}) {
    SCOPED_TRACE(device);
    const CliRun run = cli.Cli({"read", "--out", device});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "cannot save the address file " + device + ": Dateizugriff verweigert: this is ")) << run.err;
    EXPECT_FALSE(Contains(run.err, "address file saved")) << run.err;
  }
}

TEST(WineUnicode, TheToolRunsFromAProgramFolderOfSuchANameWithItsBridgeLibrary) {
  WineCli cli;
  REQUIRE_WINE(cli);
  cli.MoveTo(cli.Path("Programme/" + Juergen));
  const CliRun ports = cli.Cli({"ports"});
  ASSERT_EQ(ports.status, 0) << ports.err;
  EXPECT_FALSE(Contains(ports.out, "was not found")) << ports.out;
}

// ---------------------------------------------------------------------------
// A type 6 read through linewright-cli.exe under Wine beside the Linux tool's,
// same instrument, same run. Printed, not judged: timing is for the report.

TEST(WineTiming, Type6ReadBesideTheLinuxTool) {
  WineCli cli;
  REQUIRE_WINE(cli);
  cli.Start(6);
  auto timed = [](const std::function<CliRun()>& run, CliRun& result) {
    const auto start = Clock::now();
    result = run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  CliRun windows, linux;
  const double windowsMs = timed([&] { return cli.Cli({"read"}); }, windows);
  const double linuxMs = timed([&] { return cli.LinuxCli({"read"}); }, linux);
  ASSERT_EQ(windows.status, 0) << windows.err;
  ASSERT_EQ(linux.status, 0) << linux.err;
  EXPECT_EQ(windows.out, linux.out);
  std::printf("timing: type 6 read: linewright-cli.exe under Wine %.0f ms, linewright-cli on Linux %.0f ms\n",
              windowsMs, linuxMs);
  RecordProperty("wine_ms", static_cast<int>(windowsMs));
  RecordProperty("linux_ms", static_cast<int>(linuxMs));
}

}  // namespace
