// fuzz_fixture.h: the scratch runtime directory of a fuzz target, and the
// in-process proxy of the targets that need one.
//
// Every file a target writes goes into one temporary directory of its own,
// removed when the process ends normally. The proxy is started once per
// process in that directory, on loopback-free ports that nothing else uses,
// with the standard HTTP server pointed at a closed loopback port, so that
// forwarding is refused at once.
#pragma once

#include <string>
#include <string_view>

class Proxy;

namespace fuzz {

// Creates the directory (once; later calls return the same path) under
// $TMPDIR, else /dev/shm where writable, else /tmp, named after tag. Aborts
// when it cannot.
const std::string& RunDir(const char* tag);

// Writes bytes to path (created or truncated); aborts when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);

// Creates path and its parents (like mkdir -p); aborts when it cannot.
void MakeDirs(const std::string& path);

// Sends standard output to /dev/null (the proxy logs there), unless
// PARLANE_FUZZ_VERBOSE is set.
void SilenceStdout();

// The directory that holds the running program (droplets/ is beside it).
std::string ProgramDir();

// Starts the proxy once, in the current directory, whose Droplets directory
// the caller has filled. Returns it; aborts when it cannot start.
Proxy* StartProxy();

}  // namespace fuzz
