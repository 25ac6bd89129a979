// HID: a virtual HID device (see Link.h), in the Unix socket form and, on
// request, the TCP form beside it.
#pragma once

#include <memory>
#include <string>

#include "Instrument.h"
#include "Link.h"

namespace sim {

// Serves at once on <dir>/<name>.sock (default name "KVA"), and with tcpForm
// on the listener named in <dir>/<name>.tcp too. Raises std::runtime_error
// (std::invalid_argument without a folder).
std::unique_ptr<Link> ServeHid(Instrument& instrument, const std::string& dir, const std::string& name, bool tcpForm);

}  // namespace sim
