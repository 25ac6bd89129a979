// COM: the instrument behind a pseudo-terminal (see Link.h).
#pragma once

#include <memory>
#include <string>

#include "Instrument.h"
#include "Link.h"

namespace sim {

// Serves at once; dir: the folder of the stable symlink (empty: none), name:
// its name (default "ttyGAC"). Raises std::runtime_error.
std::unique_ptr<Link> ServeCom(Instrument& instrument, const std::string& dir, const std::string& name);

}  // namespace sim
