// The serial-port component on the Win32 comm API: the same port, line
// settings and failures as the termios one, on the handle of \\.\COMn.
#include <windows.h>

#include <string>

#include "ComPort.h"
#include "SystemMessage_win.h"
#include "Utf16_win.h"

namespace {

// Driver queues of 1024 bytes each way; XON/XOFF limits a quarter of the
// input queue (without effect: XON/XOFF is off).
constexpr DWORD QueueSize = 1024;
constexpr WORD XonXoffLimit = QueueSize / 4;
constexpr char XonChar = 17;
constexpr char XoffChar = 19;
// Write time limits: 100 ms per byte plus 1000 ms for the whole write.
constexpr DWORD WriteMsPerByte = 100;
constexpr DWORD WriteMsConstant = 1000;

// A write that ran into its time limit: the same words as the termios port's.
std::string StalledText(DWORD unsent, DWORD n) {
  return "did not send " + std::to_string(unsent) + " of " + std::to_string(n) + " bytes within " +
         std::to_string(WriteMsPerByte * n + WriteMsConstant) +
         " ms: the line takes no more bytes (is the device still working?)";
}

}  // namespace

std::string SystemComDevice(int32_t n) {
  // The device namespace reaches every port, COM10 and above included.
  return "\\\\.\\COM" + std::to_string(n);
}

struct TComPort::OpenDevice {
  explicit OpenDevice(HANDLE h) : handle(h) {}
  ~OpenDevice() { CloseHandle(handle); }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
  HANDLE handle;
};

TComPort::TComPort() = default;
TComPort::~TComPort() { Close(); }

[[noreturn]] void TComPort::Fail(const std::string& what, int error) const {
  std::string text = Port + " (" + device_ + ") " + what;
  if (error != 0) text += ": " + SystemMessage(static_cast<DWORD>(error));
  throw EComPort(text);
}

void TComPort::FailIo(const char* operation, int error) const {
  // An adapter pulled out, or a port whose device went away.
  if (error == ERROR_DEVICE_REMOVED || error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE ||
      error == ERROR_INVALID_HANDLE || error == ERROR_OPERATION_ABORTED)
    Fail("is gone (its device went away)", error);
  Fail(std::string("failed to ") + operation, error);
}

void TComPort::Open() {
  StartOpening();

  // No sharing: the port is ours alone while it is open. The device's name
  // may come from the settings, in UTF-8.
  HANDLE h = CreateFileW(WideFromUtf8(device_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    switch (e) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        Fail("does not exist", static_cast<int>(e));
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        Fail("is in use by another program; close that program first", static_cast<int>(e));
      default:
        Fail("cannot be opened", static_cast<int>(e));
    }
  }
  auto device = std::make_unique<OpenDevice>(h);
  if (GetFileType(h) != FILE_TYPE_CHAR) Fail("is not a serial port: it is a file or other non-device");

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) Fail("is not a serial port", static_cast<int>(GetLastError()));
  if (!SetupComm(h, QueueSize, QueueSize)) FailIo("size its queues", static_cast<int>(GetLastError()));

  // 9600 baud, 8 data bits, 1 stop bit, no parity; binary (every byte value
  // passes, 0 included); no flow control, DTR and RTS held inactive.
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.XonChar = XonChar;
  dcb.XoffChar = XoffChar;
  dcb.XonLim = XonXoffLimit;
  dcb.XoffLim = XonXoffLimit;
  dcb.EvtChar = 0;
  if (!SetCommState(h, &dcb)) FailIo("set its line settings", static_cast<int>(GetLastError()));

  // A read returns at once with what is waiting; a write gives up after
  // 100 ms per byte plus 1000 ms.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = WriteMsPerByte;
  timeouts.WriteTotalTimeoutConstant = WriteMsConstant;
  if (!SetCommTimeouts(h, &timeouts)) FailIo("set its time limits", static_cast<int>(GetLastError()));

  open_ = std::move(device);
}

void TComPort::Close() { open_.reset(); }

void TComPort::RequireOpen(const char* operation) const {
  if (!open_) throw EComPort(Port + ": cannot " + operation + ": the port is not open");
}

int32_t TComPort::InputCount() {
  RequireOpen("count the waiting bytes");
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(open_->handle, &errors, &status))
    FailIo("count the waiting bytes", static_cast<int>(GetLastError()));
  return static_cast<int32_t>(status.cbInQue);
}

int32_t TComPort::Write(const uint8_t* data, int32_t n) {
  RequireOpen("write");
  if (n <= 0) return 0;
  DWORD written = 0;
  // Ends when the bytes are written or the write time limit has run out,
  // which is a failure of the port as a failed write is: the instrument
  // would take the bytes that went as a command of its own.
  if (!WriteFile(open_->handle, data, static_cast<DWORD>(n), &written, nullptr))
    FailIo("write", static_cast<int>(GetLastError()));
  if (written < static_cast<DWORD>(n)) Fail(StalledText(static_cast<DWORD>(n) - written, static_cast<DWORD>(n)));
  return static_cast<int32_t>(written);
}

int32_t TComPort::Read(uint8_t* data, int32_t n) {
  RequireOpen("read");
  if (n <= 0) return 0;
  DWORD read = 0;
  if (!ReadFile(open_->handle, data, static_cast<DWORD>(n), &read, nullptr))
    FailIo("read", static_cast<int>(GetLastError()));
  return static_cast<int32_t>(read);
}

void TComPort::PurgeInput() {
  RequireOpen("clear the input queue");
  if (!PurgeComm(open_->handle, PURGE_RXABORT | PURGE_RXCLEAR))
    FailIo("clear the input queue", static_cast<int>(GetLastError()));
}

void TComPort::PurgeOutput() {
  RequireOpen("clear the output queue");
  if (!PurgeComm(open_->handle, PURGE_TXABORT | PURGE_TXCLEAR))
    FailIo("clear the output queue", static_cast<int>(GetLastError()));
}
