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

// Makes device nodes with a chosen owner, group and mode, then checks what an unprivileged user is
// told about them. The first test asks TtyAccess directly; the others run `ports` as a child
// process over a fake system tree that LINEWRIGHT_SYSROOT points to, and compare fragments of its
// text and, in two of them, its JSON. Handing nodes to root or to a group takes root, so the tests
// that do it are skipped for other users; the last one makes no such node and runs for anyone.
gid_t GroupId(const char* name) {
  const group* g = getgrnam(name);
  return g ? g->gr_gid : 0;
}

// A device node as the system would have it: root's, with this group and
// mode. A FIFO, so that whoever opened it for reading would wait for ever.
void MakeNode(const fs::path& path, const char* group, mode_t mode) {
  // A failed ASSERT leaves only this helper; the calling test goes on with whatever node there is.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  ASSERT_EQ(chown(path.c_str(), 0, GroupId(group)), 0) << path;
  // The mode given to mkfifo is narrowed by the umask, chmod's is not: under umask 022 a node
  // asked for as 0666 would end up 0644.
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

constexpr const char* NotInDialout = "it belongs to the group dialout, which this user is not in";
constexpr const char* JoinDialout = "sudo usermod -aG dialout $USER, then log in again";
constexpr const char* OnlyRoot = "only root may open it";
// The advice where joining a group would not help, because the node's group lacks read or write
// access or is root's own.
constexpr const char* GiveItAGroup =
    "a udev rule that gives it a group which may read and write it, as GROUP=\"dialout\", MODE=\"0660\" do for serial "
    "ports";

// One node and the advice expected for it. Both texts are empty when the user may open the device;
// a reason without a fix means there is nothing to suggest.
struct AccessCase {
  const char* name;
  const char* group;  // nullptr: no device at all
  mode_t mode;
  const char* why;
  const char* fix;
};

// Joining the group is advised only if that gives both read and write access and the group is not
// root's. With 0660 and dialout it does; with 0640 a new member could still only read, so the
// advice turns to a udev rule.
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
  // 0777 without the two write bits is 0755. The unprivileged user needs search permission on the
  // folder, or every node in it would be out of reach whatever its own mode.
  fs::permissions(dir.Path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  for (const AccessCase& c : AccessCases) {
    SCOPED_TRACE(c.name);
    // The case's index in the table keeps the names apart, tty-0 to tty-5, since the nodes stay in
    // the folder until the test ends. The last path is never made.
    const std::string device = dir.Path() + "/tty-" + std::to_string(&c - AccessCases);
    if (c.group) MakeNode(device, c.group, c.mode);
    // The question has to be asked as the other user, because root passes the permission bits.
    // Both texts come back joined in one string, so a device that may be opened gives just "|".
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
  // The report descriptor is a mouse's, which is what keeps this node out of the listing.
  tree.AddHidraw(tree.AddUsbDevice("1-4", "046d", "c077", "USB Optical Mouse"), "hidraw0", "Logitech USB Optical Mouse",
                 FakeSystemTree::MouseDescriptor());
  // Of the instruments' kind but open to everyone: it must be listed without a fix.
  tree.AddHidraw(tree.AddUsbDevice("1-5", "04d8", "f00e", "Gas analyser"), "hidraw2", "KalmitronVA for everyone");
  MakeNode(tree.Dev("ttyUSB0"), "dialout", 0660);
  MakeNode(tree.Dev("ttyUSB1"), "dialout", 0660);
  MakeNode(tree.Dev("hidraw0"), "root", 0600);
  MakeNode(tree.Dev("hidraw1"), "root", 0600);
  MakeNode(tree.Dev("hidraw2"), "root", 0666);
  // This node lies outside the fake tree and is reached only through the COM1 setting below.
  MakeNode(cli.Path("com/ttyS0"), "dialout", 0660);
  cli.SetEnv("LINEWRIGHT_COM1", cli.Path("com/ttyS0"));
  cli.SetEnv("LINEWRIGHT_SYSROOT", tree.Root());

  const CliRun text = cli.CliUnprivileged({"ports"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The ids are those of hidraw1's USB device, so the rule opens this product only and not every
  // HID node.
  const std::string rule = R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="04d8", ATTRS{idProduct}=="f00d", TAG+="uaccess")";
  const std::string expected[] = {
      "  USB serial adapter " + tree.Dev("ttyUSB0").string() +
          " (\"FT232R USB UART\"), through the kernel's driver ftdi_sio: no access for this user: " + NotInDialout +
          "\n    fix: " + JoinDialout + "\n",
      "  HID node " + tree.Dev("hidraw1").string() +
          " (\"Kalmitron KalmitronVA 500\", USB 04d8:f00d), of the instruments' kind: no access for this user: " +
          OnlyRoot +
          "\n    fix: as root, add this line to /etc/udev/rules.d/70-linewright-hid.rules, run \"udevadm control "
          "--reload\" and plug the instrument in again:\n    " +
          rule + "\n",
      "  HID node " + tree.Dev("hidraw2").string() +
          " (\"KalmitronVA for everyone\", USB 04d8:f00e), of the instruments' kind: may be opened\n",
      "COM1: " + cli.Path("com/ttyS0") + "  exists, no access for this user: " + NotInDialout + "\n  fix: " +
          JoinDialout + "\n",
  };
  // Each fragment is searched for on its own, so the order of the sections is left free.
  for (const std::string& part : expected) EXPECT_TRUE(Contains(text.out, part)) << part << "\nin:\n" << text.out;
  // A HID node of another kind is none of ours.
  EXPECT_FALSE(Contains(text.out, "hidraw0")) << text.out;
  // The summary for an empty result must not appear beside nodes that were listed.
  EXPECT_FALSE(Contains(text.out, "none of the instruments' kind")) << text.out;

  const CliRun json = cli.CliUnprivileged({"--json", "ports"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Contains(json.out, R"("adapter_ttys":[{"tty":"ttyUSB0","device":")" + tree.Dev("ttyUSB0").string() +
                                     R"(","description":"FT232R USB UART","access":false,"why":")" + NotInDialout +
                                     R"(","fix":")" + JoinDialout + R"("}])"))
      << json.out;
  EXPECT_TRUE(Contains(json.out, R"("node":"hidraw1",)")) << json.out;
  EXPECT_TRUE(Contains(json.out, R"("vendor":"04d8","product":"f00d","marked":true,"access":false,)")) << json.out;
  // JsonString escapes the quotes inside the rule and adds one at each end; substr(1) drops the
  // opening one, which the literal before it already holds.
  EXPECT_TRUE(Contains(json.out, R"("udev_rule":")" + JsonString(rule).substr(1))) << json.out;
}

// Every kind of port on one tree, as `ports` lists it: the adapters of the
// kernel's driver with their USB device's product string as sysfs has it
// (UTF-8) or none, the other drivers' ttys with their stable name and the COM
// setting that reaches them, the HID nodes whose top-level collection is the
// instruments' kind (whatever their name) and none of another kind.
TEST(PortsAccess, ListsEveryKindOfPortFromTheSystemTreeAlone) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can hand a test's device to root and to a group";
  CliFixture cli;
  FakeSystemTree tree(cli.Path("root"));
  tree.AddUsbSerialTty(tree.AddUsbDevice("1-1", "0403", "6001", "Messger\u00e4t-Kabel"), "ttyUSB0", "ftdi_sio");
  // Without a product string, the listing has to say so and not fall back on another device's.
  tree.AddUsbSerialTty(tree.AddUsbDevice("1-2", "0403", "6015", std::nullopt), "ttyUSB1", "ftdi_sio");
  tree.AddUsbSerialTty(tree.AddUsbDevice("1-3", "1a86", "7523", "USB Serial"), "ttyUSB2", "ch341-uart");
  tree.AddAcmTty(tree.AddUsbDevice("1-4", "2341", "0043", std::nullopt), "ttyACM0");
  tree.AddHidraw(tree.AddUsbDevice("1-5", "04d8", "f00d", "Gasanalysator"), "hidraw3", "Kalmitron Gasanalysator");
  // The name carries the marker but the descriptor is a mouse's, while hidraw3 above lacks the
  // marker and is still listed: the descriptor decides, not the name.
  tree.AddHidraw(tree.AddUsbDevice("1-6", "046d", "c077", "USB Optical Mouse"), "hidraw0", "KalmitronVA mouse",
                 FakeSystemTree::MouseDescriptor());
  // Open to everyone, so that the only refusal in this listing is the HID node's.
  for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0"}) MakeNode(tree.Dev(tty), "dialout", 0666);
  MakeNode(tree.Dev("hidraw3"), "root", 0600);
  MakeNode(tree.Dev("hidraw0"), "root", 0600);
  fs::create_directories(tree.Dev("serial/by-id"));
  const std::string byId = tree.Dev("serial/by-id/usb-1a86_USB_Serial-if00-port0").string();
  // The target is relative to the link's own folder: two levels up from serial/by-id is the device
  // folder, where ttyUSB2 lies.
  fs::create_symlink("../../ttyUSB2", byId);
  cli.SetEnv("LINEWRIGHT_SYSROOT", tree.Root());

  const CliRun run = cli.CliUnprivileged({"ports"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected lines append bare names such as "ttyUSB0", so this path has to end in a slash.
  const std::string dev = tree.Dev("").string();
  // The suggested COM1 setting uses the stable name where a link exists, as for ttyUSB2, and the
  // plain device path otherwise, as for ttyACM0. These two share one string, so their order and
  // the heading above them are checked too.
  const std::string lines[] = {
      "  USB serial adapter " + dev + "ttyUSB0 (\"Messger\u00e4t-Kabel\"), through the kernel's driver ftdi_sio: may be "
      "opened\n",
      "  USB serial adapter " + dev + "ttyUSB1 (no product string), through the kernel's driver ftdi_sio: may be opened\n",
      "  HID node " + dev + "hidraw3 (\"Kalmitron Gasanalysator\", USB 04d8:f00d), of the instruments' kind: no access "
      "for this user: only root may open it\n",
      "USB serial adapters of other drivers (a COM port reaches them, port 0 does not):\n"
      "  " + dev + "ttyACM0 (no product string, driver cdc_acm): may be opened\n"
      "    as COM1: LINEWRIGHT_COM1=" + dev + "ttyACM0, or COM1=" + dev + "ttyACM0 in linewright.conf's [Ports]\n"
      "  " + dev + "ttyUSB2 (\"USB Serial\", driver ch341-uart): may be opened\n"
      "    " + byId + "\n"
      "    as COM1: LINEWRIGHT_COM1=" + byId + ", or COM1=" + byId + " in linewright.conf's [Ports]\n",
  };
  for (const std::string& line : lines) EXPECT_TRUE(Contains(run.out, line)) << line << "\nin:\n" << run.out;
  for (const char* absent : {"hidraw0", "none of the instruments' kind", "Host Controller", "\u00c3"})
    EXPECT_FALSE(Contains(run.out, absent)) << absent << "\nin:\n" << run.out;

  const CliRun json = cli.CliUnprivileged({"--json", "ports"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Contains(json.out, "\"description\":\"Messger\u00e4t-Kabel\"")) << json.out;
  // The setting must carry the same stable name as by_id, not the device path that may change when
  // the adapter is plugged in again.
  EXPECT_TRUE(Contains(json.out, R"({"tty":"ttyUSB2","device":")" + dev + R"(ttyUSB2","driver":"ch341-uart","description":"USB Serial","by_id":[")" +
                                     byId + R"("],"setting":"LINEWRIGHT_COM1=)" + byId + R"(","access":true})"))
      << json.out;
}

TEST(PortsAccess, SaysThatNoHidNodeIsOfTheInstrumentsKindOnlyWhenNoneIs) {
  CliFixture cli;
  FakeSystemTree tree(cli.Path("root"));
  // The only HID node is a mouse, so the listing has to say that none fits and must not name the
  // node.
  tree.AddHidraw(tree.AddUsbDevice("1-6", "046d", "c077", "USB Optical Mouse"), "hidraw0", "USB Optical Mouse",
                 FakeSystemTree::MouseDescriptor());
  cli.SetEnv("LINEWRIGHT_SYSROOT", tree.Root());
  const CliRun run = cli.Cli({"ports"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "  HID devices: none of the instruments' kind (vendor-defined, usage page 0xFF00, usage 1)\n"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "hidraw0")) << run.out;
}

}  // namespace
