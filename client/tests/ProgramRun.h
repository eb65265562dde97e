// Runs a program of the runtime directory as a child process and collects its
// standard output and exit status, for the tests of the command-line tools.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int exitStatus = -1;  // as the shell sees it (0..255), -1 when it did not exit
  std::string output;   // everything written to standard output
};

// Runs path with argv (argv[0] included, as the program will see it), in this
// process's environment with the "NAME=value" entries of environment added
// (replacing variables of the same name).
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment = {});
