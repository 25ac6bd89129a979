// Runs linewright-cli as a child process with an environment of the test's
// own making and collects what it prints and its exit status.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct CliRun {
  int status = -1;  // exit status; -1 when it did not end by itself
  std::string out;  // standard output
  std::string err;  // standard error
};

// The program at `program` with the arguments and exactly this environment;
// killed after `limitSeconds` (it then reports status -1). `started` is
// told the child's process id as soon as it runs.
CliRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment, int limitSeconds = 60,
                  const std::function<void(int pid)>& started = {});
