// File names as the program keeps them: UTF-8 on both systems. A path for
// std::filesystem or a stream is made from UTF-8 and read back as UTF-8, so
// on Windows (where a narrow string would be read in the ANSI code page)
// C:\Users\Jürgen Łódź stays what it is.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// std::fopen of a UTF-8 file name (on Windows through _wfopen).
std::FILE* OpenUtf8File(const std::string& path, const char* mode);
