// Steps that need a refused access. Root may open every file, and the test
// command runs as root on the build machines, so there such a step runs as
// the unprivileged user nobody (uid and gid 65534, no supplementary groups);
// run by anyone else, it runs as that user.
#pragma once

#include <functional>
#include <string>
#include <vector>

inline constexpr unsigned UnprivilegedId = 65534;

// True when steps are handed to the unprivileged user (this process is root).
bool RunningAsRoot();

// Runs `step` and gives back the text it returned. As root, the step runs in
// a child process that has dropped to the unprivileged user, the way setpriv
// does; its text comes back through a pipe. A child that cannot drop, or that
// ends without returning, raises std::runtime_error.
std::string RunUnprivileged(const std::function<std::string()>& step);

// The command that runs `command` (program and arguments) as the unprivileged
// user: `setpriv --reuid=65534 --regid=65534 --clear-groups -- command...` as
// root, the command itself otherwise.
std::vector<std::string> UnprivilegedCommand(const std::vector<std::string>& command);
