// What `ports` says about the devices this user may not open, on a fake
// system tree and as the unprivileged user: why, and the fix; the group of a
// tty, the udev rule line with the USB ids for a HID node that carries the
// marker. No device is opened on the way.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliFixture.h"
#include "FakeSystemTree.h"
#include "Json.h"
#include "Ports.h"
#include "Unprivileged.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

gid_t GroupId(const char* name) {
  const group* g = getgrnam(name);
  return g ? g->gr_gid : 0;
}

// A device node as the system would have it: root's, with this group and
// mode. A FIFO, so that whoever opened it for reading would wait for ever.
void MakeNode(const fs::path& path, const char* group, mode_t mode) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  ASSERT_EQ(chown(path.c_str(), 0, GroupId(group)), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

constexpr const char* NotInDialout = "it belongs to the group dialout, which this user is not in";
constexpr const char* JoinDialout = "sudo usermod -aG dialout $USER, then log in again";
constexpr const char* OnlyRoot = "only root may open it";
constexpr const char* GiveItAGroup =
    "a udev rule that gives it a group which may read and write it, as GROUP=\"dialout\", MODE=\"0660\" do for serial "
    "ports";

struct AccessCase {
  const char* name;
  const char* group;  // nullptr: no device at all
  mode_t mode;
  const char* why;
  const char* fix;
};

const AccessCase AccessCases[] = {
    {"the group may read and write", "dialout", 0660, NotInDialout, JoinDialout},
    {"the group may only read", "dialout", 0640, OnlyRoot, GiveItAGroup},
    {"root's own group", "root", 0660, OnlyRoot, GiveItAGroup},
    {"the owner alone", "dialout", 0600, OnlyRoot, GiveItAGroup},
    {"anyone may", "dialout", 0666, "", ""},
    {"no device", nullptr, 0, "it cannot be looked at: No such file or directory", ""},
};

TEST(PortsAccess, TheOwnerAndGroupOfATtyDecideTheFix) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can hand a test's device to root and to a group";
  sim::TempDir dir;
  fs::permissions(dir.Path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  for (const AccessCase& c : AccessCases) {
    SCOPED_TRACE(c.name);
    const std::string device = dir.Path() + "/tty-" + std::to_string(&c - AccessCases);
    if (c.group) MakeNode(device, c.group, c.mode);
    const std::string said = RunUnprivileged([&] {
      const AccessAdvice advice = TtyAccess(device);
      return advice.why + "|" + advice.fix;
    });
    EXPECT_EQ(said, std::string(c.why) + "|" + c.fix);
  }
}

TEST(PortsAccess, SaysWhyAndTheFixForEachRefusedDeviceWithoutOpeningOne) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can hand a test's device to root and to a group";
  CliFixture cli;
  FakeSystemTree tree(cli.Path("root"));
  tree.AddUsbSerialTty(tree.AddUsbDevice("1-1", "0403", "6001", "FT232R USB UART"), "ttyUSB0", "ftdi_sio");
  tree.AddUsbSerialTty(tree.AddUsbDevice("1-2", "067b", "2303", "USB-Serial Controller"), "ttyUSB1", "pl2303");
  tree.AddHidraw(tree.AddUsbDevice("1-3", "04d8", "f00d", "Gas analyser"), "hidraw1", "Kalmitron KalmitronVA 500");
  tree.AddHidraw(tree.AddUsbDevice("1-4", "046d", "c077", "USB Optical Mouse"), "hidraw0", "Logitech USB Optical Mouse");
  tree.AddHidraw(tree.AddUsbDevice("1-5", "04d8", "f00e", "Gas analyser"), "hidraw2", "KalmitronVA for everyone");
  MakeNode(tree.Dev("ttyUSB0"), "dialout", 0660);
  MakeNode(tree.Dev("ttyUSB1"), "dialout", 0660);
  MakeNode(tree.Dev("hidraw0"), "root", 0600);
  MakeNode(tree.Dev("hidraw1"), "root", 0600);
  MakeNode(tree.Dev("hidraw2"), "root", 0666);
  MakeNode(cli.Path("com/ttyS0"), "dialout", 0660);
  cli.SetEnv("LINEWRIGHT_COM1", cli.Path("com/ttyS0"));
  cli.SetEnv("LINEWRIGHT_SYSROOT", tree.Root());

  const CliRun text = cli.CliUnprivileged({"ports"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string rule = R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="04d8", ATTRS{idProduct}=="f00d", TAG+="uaccess")";
  const std::string expected[] = {
      "  USB serial adapter tty " + tree.Dev("ttyUSB0").string() + " (\"FT232R USB UART\"): no access for this user: " +
          NotInDialout + "\n    fix: " + JoinDialout + "\n",
      "  HID node " + tree.Dev("hidraw1").string() + " (\"Kalmitron KalmitronVA 500\"): no access for this user: " +
          OnlyRoot +
          "\n    fix: as root, add this line to /etc/udev/rules.d/70-linewright-hid.rules, run \"udevadm control "
          "--reload\" and plug the instrument in again:\n    " +
          rule + "\n",
      "  HID node " + tree.Dev("hidraw2").string() + " (\"KalmitronVA for everyone\"): may be opened\n",
      "COM1: " + cli.Path("com/ttyS0") + "  exists, no access for this user: " + NotInDialout + "\n  fix: " +
          JoinDialout + "\n",
  };
  for (const std::string& part : expected) EXPECT_TRUE(Contains(text.out, part)) << part << "\nin:\n" << text.out;
  // Another driver's tty and a HID node without the marker are none of ours.
  EXPECT_FALSE(Contains(text.out, "ttyUSB1")) << text.out;
  EXPECT_FALSE(Contains(text.out, "hidraw0")) << text.out;

  const CliRun json = cli.CliUnprivileged({"--json", "ports"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Contains(json.out, R"("adapter_ttys":[{"tty":"ttyUSB0","device":")" + tree.Dev("ttyUSB0").string() +
                                     R"(","description":"FT232R USB UART","access":false,"why":")" + NotInDialout +
                                     R"(","fix":")" + JoinDialout + R"("}])"))
      << json.out;
  EXPECT_TRUE(Contains(json.out, R"("node":"hidraw1",)")) << json.out;
  EXPECT_TRUE(Contains(json.out, R"("vendor":"04d8","product":"f00d","access":false,)")) << json.out;
  EXPECT_TRUE(Contains(json.out, R"("udev_rule":")" + JsonString(rule).substr(1))) << json.out;
}

}  // namespace
