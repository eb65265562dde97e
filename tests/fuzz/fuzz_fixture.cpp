// fuzz_fixture.cpp: scratch directory and files of a fuzz target (see
// fuzz_fixture.h). The directory is removed at normal exit; a crash leaves it
// for inspection.
#include "fuzz_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {
namespace {

std::string g_runDir;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void RemoveRunDir() {
  if (!g_runDir.empty()) nftw(g_runDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "fuzz: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::abort();
}

}  // namespace

const std::string& RunDir(const char* tag) {
  if (!g_runDir.empty()) return g_runDir;
  // Files are rewritten for every input: a memory file system where there is
  // one (a disk file system may flush a file truncated and rewritten at close).
  const char* tmp = std::getenv("TMPDIR");
  struct stat shm{};
  const char* base = tmp != nullptr && *tmp != '\0' ? tmp
                     : (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
                         ? "/dev/shm"
                         : "/tmp";
  std::string pattern = std::string(base) + "/parlane-fuzz-" + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create", pattern);
  g_runDir = pattern;
  std::atexit(RemoveRunDir);
  return g_runDir;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write", path);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("cannot write", path);
  if (std::fclose(f) != 0) Fail("cannot write", path);
}

void MakeDirs(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot create", part);
  }
}

void SilenceStdout() {
  if (std::getenv("PARLANE_FUZZ_VERBOSE") != nullptr) return;
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDOUT_FILENO);
  close(null);
}

std::string ProgramDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) Fail("cannot read", "/proc/self/exe");
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

}  // namespace fuzz
