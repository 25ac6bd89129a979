#include "Utf8Path.h"

// File names are bytes to the system, UTF-8 by the user's locale.
std::FILE* OpenUtf8File(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
