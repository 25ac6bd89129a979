// Where the system's own trees, /sys and /dev, are looked up. Normally at the
// root; LINEWRIGHT_SYSROOT=<dir> puts them under <dir> (<dir>/sys/...,
// <dir>/dev/...), so that tests can build a fake system tree around a
// pseudo-terminal.
#pragma once

#include <filesystem>
#include <string_view>

// The path under which an absolute system path ("/sys/bus/...", "/dev/ttyUSB0")
// is found now: $LINEWRIGHT_SYSROOT followed by it, or the path itself.
std::filesystem::path SystemPath(std::string_view absolutePath);
