// The files the window reads at start-up, which the user may have replaced by
// anything (a named pipe, a device, a folder): only regular files are read,
// and never with a wait; anything else is passed over with a log line. The
// same for the Qt and the Win32 window.
#pragma once

#include <optional>
#include <string>

// The bytes of the logo picture at `path`; nullopt when there is none, or
// when it is no regular file or cannot be read (a level 1 log line says why).
std::optional<std::string> ReadLogoFile(const std::string& path);

// The settings file as start-up finds it: a file passed over gets a level 1
// log line. Returns what the warning box NotifySettingsFileMissing names (the
// file LINEWRIGHT_CONFIG names, which is missing), else "".
std::string CheckSettingsFileAtStartup();
