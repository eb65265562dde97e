// RunProgram (see ProgramRun.h): posix_spawn with standard output on a pipe
// that is read to its end before the child is reaped.
#include "ProgramRun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// POSIX leaves declaring environ to the program; it is read by EnvironmentWith.
extern char** environ;

namespace {

// Returns the text before the first '=', or the whole entry when it has none.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with the entries of added in place of those of
// the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    // For example, environ {"A=1","B=2"} with added {"B=3"} gives {"A=1","B=3"}. The added entries
    // go last.
    for (const std::string& a : added) replaced = replaced || NameOf(a) == NameOf(*entry);
    if (!replaced) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

// The pointers point into texts, which must outlive them. The trailing null ends the list, as
// posix_spawn requires.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& t : texts) pointers.push_back(const_cast<char*>(t.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment) {
  ProgramRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child closes the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args = Pointers(argv);
  std::vector<std::string> environmentEntries = EnvironmentWith(environment);
  std::vector<char*> env = Pointers(environmentEntries);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buffer[4096];
  ssize_t n;
  // Reading starts even when spawning failed, since the pipe was closed and gives end of file at
  // once.
  while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // No child was started, so there is nothing to reap.
  if (rc != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // exitStatus is set only on a normal exit; a child ended by a signal leaves its default.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}
