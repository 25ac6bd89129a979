// Where the system's own trees, /sys and /dev, are looked up. Normally at the
// root; LINEWRIGHT_SYSROOT=<dir> puts them under <dir> (<dir>/sys/...,
// <dir>/dev/...), so that tests can build a fake system tree around a
// pseudo-terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path under which an absolute system path ("/sys/bus/...", "/dev/ttyUSB0")
// is found now: $LINEWRIGHT_SYSROOT followed by it, or the path itself.
std::filesystem::path SystemPath(std::string_view absolutePath);

// The text of the file `name` in the nearest of `dir` and the folders above
// it, up to the tree's /sys, that has one, without its line end: how sysfs
// gives a device's USB attributes (product, idVendor) to the interfaces and
// nodes below it. nullopt when no folder on the way has it.
std::optional<std::string> AttributeAbove(const std::filesystem::path& dir, const std::string& name);

// The text of the attribute file `name` (product, idVendor, idProduct) of the
// USB device that the sysfs folder `dir` lies on: the nearest of `dir` and
// the folders above it that holds idVendor, never a hub or host controller
// above it. nullopt when `dir` lies on no USB device or the device has no
// such file (a device without a product string). Sysfs keeps the device's
// strings as UTF-8.
std::optional<std::string> UsbAttribute(const std::filesystem::path& dir, const std::string& name);

// The ttys that the USB serial driver `driver` (for example ftdi_sio) serves,
// as /sys/bus/usb-serial/devices lists them (ttyUSB0, ...), in name order.
// Each has its device node at SystemPath("/dev/<tty>").
std::vector<std::string> UsbSerialTtys(const std::string& driver);
