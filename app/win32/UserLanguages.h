// The user's languages as Windows lists them for its own texts ("de-DE",
// "en-US", ...), most wanted first: which shipped language file the window
// takes when none lies beside the program.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> UserLanguages();
