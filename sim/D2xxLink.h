// USB serial: the far side of the fake adapter driver (see Link.h).
#pragma once

#include <memory>
#include <string>

#include "Instrument.h"
#include "Link.h"

namespace sim {

// Serves at once on <dir>/<name>.sock (default name "GAC-USB"). Raises
// std::runtime_error (std::invalid_argument without a folder).
std::unique_ptr<Link> ServeD2xx(Instrument& instrument, const std::string& dir, const std::string& name);

}  // namespace sim
