// The names of COM ports and the devices behind them, the same on every
// platform; the system's own device of COM n comes from the platform file,
// and so does the rest of opening the port.
#include <cstdlib>

#include "ComPort.h"
#include "Settings.h"

int32_t ComPortNumber(const std::string& port) {
  if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return 0;
  char* end = nullptr;
  long n = std::strtol(port.c_str() + 3, &end, 10);
  if (*end != '\0' || n < 1 || n > 9999) return 0;
  return static_cast<int32_t>(n);
}

std::string ComDevicePath(int32_t n) {
  std::string key = "COM" + std::to_string(n);
  if (const char* env = std::getenv(("LINEWRIGHT_" + key).c_str()); env && *env) return env;
  if (auto mapped = LoadSettings().Value("Ports", key); mapped && !mapped->empty()) return *mapped;
  return SystemComDevice(n);
}

void TComPort::StartOpening() {
  Close();
  int32_t n = ComPortNumber(Port);
  if (n == 0) {
    device_.clear();
    throw EComPort("\"" + Port + "\" is no COM port name (COM1, COM2, ...)");
  }
  device_ = ComDevicePath(n);
}
