// Text between the program's UTF-8 and the UTF-16 of the Win32 calls. Text
// stays UTF-8 inside the program, as on Linux; it becomes UTF-16 only where
// a system call takes or gives it (file names, folders, the environment,
// the system's messages).
#pragma once

#include <string>
#include <string_view>

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The environment variable in UTF-8 (through _wgetenv, so a folder such as
// C:\Users\Jürgen Łódź arrives whole); empty when it is not set.
std::string EnvironmentUtf8(const char* name);

// The folder of the running program (GetModuleFileNameW), in UTF-8, with
// its closing backslash.
std::string ProgramFolderUtf8();
