/*
 * Turns a link's name into its kind, starts the server for that kind, and makes and deletes the
 * private folder in which sockets and symlinks can live.
 */
#include "Link.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "ComLink.h"
#include "D2xxLink.h"
#include "HidLink.h"
#include "ServedLink.h"

namespace sim {

std::optional<LinkKind> LinkKindFromName(const std::string& name) {
  if (name == "com") return LinkKind::Com;
  if (name == "d2xx") return LinkKind::D2xx;
  if (name == "hid") return LinkKind::Hid;
  return std::nullopt;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // A base of at most 59 characters plus the 13 of "/lwsim-XXXXXX" stays within 72, leaving room
  // for a socket's name; an unset, empty or longer TMPDIR gives /tmp.
  std::string root = (base && *base && std::strlen(base) < 60) ? base : "/tmp";
  std::string pattern = root + "/lwsim-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error(SystemError("simulator: cannot make a folder " + pattern));
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code a failed removal is ignored, not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<Link> Serve(Instrument& instrument, LinkKind kind, const std::string& dir, const std::string& name,
                            bool tcpForm) {
  if (kind == LinkKind::Com) return ServeCom(instrument, dir, name);
  if (kind == LinkKind::D2xx) return ServeD2xx(instrument, dir, name);
  return ServeHid(instrument, dir, name, tcpForm);
}

}  // namespace sim
