// A USB serial adapter that plays back a recorded instrument answer, for the
// fuzz targets of the byte-link parsers.
//
// It stands in at the lowest layer the program has, the bound functions of
// the adapter driver (link/D2xx.h): the transport, the timed receives and the
// protocol code above them run unchanged. The answer becomes waiting once the
// program has sent its first bytes (the instrument answers what it is asked),
// all of it at once; after it the line is silent, or, with goneAtEnd, the
// adapter fails its queue query as a pulled-out adapter does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

struct ReplayAdapter {
  std::vector<uint8_t> answer;
  size_t taken = 0;       // answer bytes read or purged so far
  bool answering = false; // the program has sent something
  bool goneAtEnd = false;
  std::vector<uint8_t> sent;  // every byte the program sent
};

// Resets the link state, binds the replay in place of the driver and makes
// the adapter the open link (ActivePort 0, FtHandle set), as OpenLink leaves
// it (NameTerminator a single zero byte). Returns the one replay object.
ReplayAdapter& InstallReplayAdapter(const uint8_t* answer, size_t n, bool goneAtEnd);

}  // namespace fuzzsupport
