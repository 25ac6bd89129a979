// What the tests of linewright-cli share: a folder of their own with the
// settings file (made-up firmware answers, read by the simulator and the
// tool alike), a simulated instrument on one link, and the tool run as a
// child process with an environment that reaches only that instrument.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "KernelAdapterTree.h"
#include "Firmware.h"
#include "IniFile.h"
#include "Instrument.h"
#include "Link.h"
#include "Unprivileged.h"

namespace fs = std::filesystem;


// Made-up handshake rules and save byte: no instrument uses them; the
// simulator and the tool read them from the same settings file.
inline std::string FirmwareSettings() {
  const std::string one = AnswerTableText([](uint8_t c) { return static_cast<uint8_t>(c ^ 0x5A); });
  const std::string two = AnswerTableText([](uint8_t c) { return static_cast<uint8_t>(c * 7 + 3); });
  return "[Firmware]\nHandshakeAnswer1=" + one + "\nHandshakeAnswer2=" + two + "\nSaveConfirmByte=0xA7\n";
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The identification as the tool shows it: the model's text without its line end.
inline std::string ShownId(int type) {
  const std::string id = sim::DefaultIdentification(type);
  return id.substr(0, id.find_first_of("\r\n"));
}

// A JSON string literal of plain text without quotes or backslashes.
inline std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliFixture {
 public:
  CliFixture() {
    for (const char* sub : {"home", "data", "config", "com", "usb", "hid"}) fs::create_directories(Path(sub));
    settings_ = Path("linewright.conf");
    std::ofstream(settings_) << FirmwareSettings();
    env_ = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", Path("home")},
        {"XDG_DATA_HOME", Path("data")},
        {"XDG_CONFIG_HOME", Path("config")},
        {"LINEWRIGHT_CONFIG", settings_},
        // No port of this machine is touched: COM1 and COM2 lead nowhere
        // until an instrument is put on one, the USB link finds only ours.
        {"LINEWRIGHT_COM1", Path("com/none1")},
        {"LINEWRIGHT_COM2", Path("com/none2")},
        {"FAKE_FTD2XX_DIR", Path("usb")},
        {"HIDBRIDGE_VIRTUAL_DIR", Path("hid")},
        {"LD_LIBRARY_PATH", FAKES_DIR},
    };
  }

  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }

  // Moves the instrument that Start put on COM2 behind a USB serial adapter
  // of the kernel's own driver: a fake system tree whose ttyUSB0 is the
  // instrument's pseudo-terminal, and no vendor library on the search path.
  void PutBehindKernelAdapter() {
    KernelAdapterTree tree(Path("root"));
    tree.Add("ttyUSB0", link_->Path(), "GAC-USB");
    env_["LINEWRIGHT_COM2"] = Path("com/none2");
    env_["LINEWRIGHT_SYSROOT"] = tree.Root().string();
    env_.erase("LD_LIBRARY_PATH");
  }

  sim::Instrument& Start(int type, sim::LinkKind kind, sim::Options options = {}) {
    options.type = type;
    // A silent HID instrument costs a read this long, not the bridge's 2 s.
    if (options.hidReadLimit.count() == 0) options.hidReadLimit = std::chrono::milliseconds(250);
    IniFile firmware;
    firmware.Load(settings_);
    options.firmware = firmware;
    instrument_ = std::make_unique<sim::Instrument>(options);
    const char* folder = kind == sim::LinkKind::Com ? "com" : kind == sim::LinkKind::D2xx ? "usb" : "hid";
    link_ = sim::Serve(*instrument_, kind, Path(folder));
    const std::string setting = link_->Environment(2);
    env_[setting.substr(0, setting.find('='))] = setting.substr(setting.find('=') + 1);
    return *instrument_;
  }

  CliRun Cli(const std::vector<std::string>& arguments) { return RunProgram(CLI_PATH, arguments, env_); }
  // The same, told the tool's process id as soon as it runs (to signal it).
  CliRun Cli(const std::vector<std::string>& arguments, const std::function<void(int pid)>& started) {
    return RunProgram(CLI_PATH, arguments, env_, 60, started);
  }
  // The tool as the unprivileged user (as root; as anyone else, as that
  // user). That user reaches a copy of the tool in the test's folder, which
  // is opened to everyone: the build folder may lie where it cannot.
  CliRun CliUnprivileged(const std::vector<std::string>& arguments) {
    const std::string tool = Path("linewright-cli");
    if (!fs::exists(tool)) fs::copy_file(CLI_PATH, tool);
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> command{tool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command = UnprivilegedCommand(command);
    return RunProgram(command.front(), {command.begin() + 1, command.end()}, env_);
  }

  std::vector<fs::path> Backups() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Path("data/linewright/backups"), ec)) files.push_back(e.path());
    return files;
  }

  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  sim::Instrument& Instrument() { return *instrument_; }
  sim::Link& Link() { return *link_; }

 private:
  sim::TempDir dir_;
  std::string settings_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<sim::Instrument> instrument_;
  std::unique_ptr<sim::Link> link_;
};

