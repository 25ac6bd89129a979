// The system's own text for a Win32 error code, for the messages that name
// the cause of a failure.
#pragma once

#include <windows.h>

#include <string>

// "The system cannot find the file specified" (no line end, no full stop),
// or "error N" when the system has no text for the code.
std::string SystemMessage(DWORD error);
