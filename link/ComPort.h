// Our serial-port component: the COM links. ComPort.cpp builds it on POSIX
// termios, ComPort_win.cpp on the Win32 comm API.
//
// The line settings are fixed: 9600 baud, 8 data bits, 1 stop bit, no parity,
// no flow control, DTR and RTS inactive, raw binary; reads return at once with
// what is waiting; a write returns when its bytes have gone out on the line,
// within 100 ms per byte plus 1000 ms (on termios a write that has not sent
// them by then is a port error).
// The port is opened for exclusive use. Every failure raises EComPort with a
// text that names the port, its device and the system's reason.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class EComPort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The device of COM n: LINEWRIGHT_COM<n>, else [Ports] COM<n> of the settings
// file, else the system's own device of COM n (/dev/ttyS<n-1>; \\.\COMn on
// Windows).
std::string ComDevicePath(int32_t n);
// The system's own device of COM n, from the platform file.
std::string SystemComDevice(int32_t n);
// The number n of a port name "COM<n>" (1 to 9999); 0 for any other name.
int32_t ComPortNumber(const std::string& port);

// POSIX: what a serial device whose opening (or first line settings) failed
// with this errno is, in words for the user: "does not exist", "refused
// access; add the user to the dialout group ...", "is in use by another
// program; ...", "has no serial port hardware behind it ...". The COM port
// and the USB serial adapters of the kernel's driver say it alike.
std::string TtyRefusal(int error);

class TComPort {
 public:
  TComPort();
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  std::string Port;  // "COM3"; the device comes from ComDevicePath

  void Open();   // raises EComPort
  void Close();  // nothing happens when the port is not open
  bool Connected() const { return static_cast<bool>(open_); }

  int32_t InputCount();                          // bytes waiting
  int32_t Write(const uint8_t* data, int32_t n);  // bytes written
  int32_t Read(uint8_t* data, int32_t n);         // bytes read, no waiting
  void PurgeInput();
  void PurgeOutput();

  const std::string& Device() const { return device_; }

 private:
  [[noreturn]] void Fail(const std::string& what, int error = 0) const;
  [[noreturn]] void FailIo(const char* operation, int error) const;
  [[noreturn]] void FailOpening(const char* operation, int error) const;
  void RequireOpen(const char* operation) const;
  // The start of Open on every platform: closes the port and takes the
  // device of Port (ComDevicePath); raises EComPort when Port is no COM port
  // name.
  void StartOpening();

  struct OpenDevice;                  // the open device as the platform holds it
  std::unique_ptr<OpenDevice> open_;  // null while the port is closed
  std::string device_;
};
