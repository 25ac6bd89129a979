// The modem-line calls of this process (TIOCMBIC, TIOCMBIS, TIOCMSET), seen
// on their way to the system: a pseudo-terminal has no DTR or RTS, so the
// tests read what the program asked for here. A test may also make the next
// such call fail, as on a serial port without a UART behind it. Linked only
// into the test programs that need it: it stands in for the C library's
// ioctl and hands every call on.
#pragma once

#include <sys/types.h>

#include <vector>

namespace modem {

struct Call {
  dev_t device;           // the device the descriptor was open on
  unsigned long request;  // TIOCMBIC, TIOCMBIS or TIOCMSET
  int lines;              // TIOCM_DTR | TIOCM_RTS ...
};

// The calls since the last Reset, in order.
std::vector<Call> Calls();
void Reset();
// The next modem-line call fails with this errno, without reaching the system.
void FailNext(int error);

}  // namespace modem
