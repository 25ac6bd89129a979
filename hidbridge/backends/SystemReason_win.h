// The system's text for a Windows error code (GetLastError, WSAGetLastError),
// without its line end, for the texts of LastError.
#pragma once

#include <string>

std::string SystemReason(unsigned long error);
