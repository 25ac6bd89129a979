// The user's folders on Windows, for the settings file and the backups.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

// The folder that the environment variable names when it is set and not
// empty (%APPDATA%, %LOCALAPPDATA%), else the system's own known folder;
// empty when neither is there. In UTF-8, as every path inside the program.
std::string UserFolder(const char* variable, const KNOWNFOLDERID& folder);
