// The link trace of --trace FILE and --verbose=3: one line for every block of
// bytes or every report that crosses the link, with the time since the trace
// began, the link and the direction.
//
//   +    12.345 ms COM2 -> 4D
//   +    14.002 ms COM2 <- 4D 17
//   +   210.510 ms HID  -> 00 07 52 45 41 44 5F 30 31 32 ...
//
// "->" goes from this computer to the instrument, "<-" comes from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The trace line of one block, without its line end.
std::string FormatTraceLine(std::chrono::steady_clock::duration since, bool out, const uint8_t* data, size_t n);

// Installs itself as the link's TraceSink while it lives; the file is opened
// (replaced) at construction and closed at the end.
class LinkTrace {
 public:
  // path: the trace file, empty for none; toStandardError: also print each
  // line there. Raises std::runtime_error naming the file and the reason.
  LinkTrace(const std::string& path, bool toStandardError);
  ~LinkTrace();
  LinkTrace(const LinkTrace&) = delete;
  LinkTrace& operator=(const LinkTrace&) = delete;

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void Write(bool out, const uint8_t* data, size_t n);

  std::unique_ptr<std::FILE, FileCloser> file_;
  bool toStandardError_;
  std::chrono::steady_clock::time_point start_;
};
