// The address file load: any file's bytes put over the line buffer, and the
// save of the result read back the same.
//
// Input: the content of the file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "AddressFile.h"
#include "AddressLines.h"
#include "Check.h"

namespace {

// One folder of its own for the life of the fuzzer, removed at its end.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lw-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    unlink((path + "/" + AddressFileName).c_str());
    unlink((path + "/saved").c_str());
    rmdir(path.c_str());
  }
};

LineBuffer Pattern() {
  LineBuffer lines{};
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<uint8_t>(0xA5 ^ i);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  const std::string path = folder.path + "/" + AddressFileName;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }

  // The file's first bytes, at most 192, over the start; the rest as it was.
  const LineBuffer before = Pattern();
  LineBuffer lines = before;
  FUZZ_CHECK(LoadAddressFile(path, lines).empty());
  const size_t n = std::min(size, lines.size());
  FUZZ_CHECK(std::equal(data, data + n, lines.begin()));
  FUZZ_CHECK(std::equal(lines.begin() + static_cast<std::ptrdiff_t>(n), lines.end(),
                        before.begin() + static_cast<std::ptrdiff_t>(n)));

  // Saved and loaded again into other bytes: the same 192 bytes.
  const std::string saved = folder.path + "/saved";
  FUZZ_CHECK(SaveAddressFile(saved, lines).empty());
  LineBuffer again{};
  FUZZ_CHECK(LoadAddressFile(saved, again).empty());
  FUZZ_CHECK(again == lines);
  return 0;
}
