// Our serial-port component: the COM links on POSIX termios.
//
// The line settings are fixed: 9600 baud, 8 data bits, 1 stop bit, no parity,
// no flow control, DTR and RTS inactive, raw binary; reads return at once with
// what is waiting; writes give up after 100 ms per byte plus 1000 ms.
// The port is opened for exclusive use. Every failure raises EComPort with a
// text that names the port, its device and the system's reason.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class EComPort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The device of COM n: LINEWRIGHT_COM<n>, else [Ports] COM<n> of the settings
// file, else /dev/ttyS<n-1>.
std::string ComDevicePath(int32_t n);

class TComPort {
 public:
  TComPort() = default;
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  std::string Port;  // "COM3"; the device comes from ComDevicePath

  void Open();   // raises EComPort
  void Close();  // nothing happens when the port is not open
  bool Connected() const { return fd_ >= 0; }

  int32_t InputCount();                          // bytes waiting
  int32_t Write(const uint8_t* data, int32_t n);  // bytes written
  int32_t Read(uint8_t* data, int32_t n);         // bytes read, no waiting
  void PurgeInput();
  void PurgeOutput();

  const std::string& Device() const { return device_; }

 private:
  int fd_ = -1;
  std::string device_;
};
