// Why the first connect found no link, in the window's log: the adapter of
// port 0 that another program holds, beside the COM ports that do not exist,
// once, as the box comes once; the silent retries add nothing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <pty.h>

#include "InstrumentWorker.h"
#include "KernelAdapterTree.h"
#include "SysRoot.h"
#include "WorkerWindowTest.h"

namespace {

class ConnectReasons : public WorkerWindow {
 protected:
  void TearDown() override {
    WorkerWindow::TearDown();
    unsetenv("LINEWRIGHT_SYSROOT");
  }
};

TEST_F(ConnectReasons, TheFirstFailedConnectLogsEachLinkThatDidNotOpen) {
  // An adapter of the kernel's driver, held by another program.
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);
  KernelAdapterTree tree(dir_.File("root").toStdString());
  tree.Add("ttyUSB0", name, "GAC-USB");
  setenv("LINEWRIGHT_SYSROOT", tree.Root().c_str(), 1);

  Make();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pass());
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->boxes[0].text, "COM1 and COM2 not available");
  EXPECT_EQ(WorkerState, RetryState);
  EXPECT_EQ(ErrorLog(), (std::vector<std::string>{
                            "USB serial adapter " + SystemPath("/dev/ttyUSB0").string() +
                                " (\"GAC-USB\", driver ftdi_sio) is in use by another program; close that program "
                                "first: Resource temporarily unavailable",
                            "COM1 (" + dir_.File("absent-COM1").toStdString() + ") does not exist: No such file or directory",
                            "COM2 (" + dir_.File("absent-COM2").toStdString() + ") does not exist: No such file or directory",
                        }));
  close(slave);
  close(master);
}

}  // namespace
