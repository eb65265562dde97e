// Test support: free ports and the stand-in host process (see standin.h).
#include "standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pt_msg.h"

extern char** environ;

namespace mibtest {

// Binds a loopback TCP socket with port 0 so the system picks a port, reads the port back with
// getsockname and closes the socket. It returns -1 if socket, bind or getsockname fails. Nothing
// holds the port afterwards, so another process can take it before the caller binds.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// The two halves come from separate calls, so they usually differ. A failed lookup puts "-1" in
// that half.
std::string free_port_pair() { return std::to_string(free_port()) + "." + std::to_string(free_port()); }

namespace {

// Reports of the library read their texts from the project's message file.
class MessageFile : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string path = std::string(PARLANE_SOURCE_DIR) + "/data/qlerrors.txt";
    ASSERT_EQ(pt_msg_init(nullptr, "mibapi-test", path.c_str(), nullptr, nullptr), 0);
  }
};
// Registering during static initialisation makes the message file load before any test runs.
[[maybe_unused]] ::testing::Environment* const kMessageFile =
    ::testing::AddGlobalTestEnvironment(new MessageFile);

// Reads one line from fd within `seconds`.
std::string read_line(int fd, int seconds) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  // The time limit restarts for every byte, so a slow writer can take longer than `seconds`
  // overall. A time-out, end of file or read error returns whatever was read so far, without the
  // newline.
  while (::poll(&p, 1, seconds * 1000) > 0) {
    char c;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

}  // namespace

StandInHost::StandInHost(const std::string& mibPort) {
  mib_port_ = mibPort.empty() ? std::to_string(free_port()) : mibPort;
  const std::string transport_port = std::to_string(free_port());
  const std::string errors = std::string(PARLANE_SOURCE_DIR) + "/data/qlerrors.txt";
  int out[2];
  // If the pipe cannot be made, pid_ stays -1 and ready_ stays false, so stop() returns -1.
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child writes only to the pipe and keeps no read end, so the parent holds the only reader.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {MIB_STANDIN_HOST, mib_port_, transport_port, errors};
  std::vector<char*> argv;
  // posix_spawn needs mutable char* strings, and args must stay alive until the spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, MIB_STANDIN_HOST, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (pid_ > 0) ready_ = read_line(out[0], 20) == "ready";
  ::close(out[0]);
}

// SIGTERM, repeated every 100 ms for up to 10 s (a signal that lands between two of
// the dispatcher's waits is only seen later), then SIGKILL.
int StandInHost::stop() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t done = 0;
  // 100 rounds of 100 ms give the 10 s limit.
  for (int i = 0; i < 100 && done == 0; ++i) {
    ::kill(pid_, SIGTERM);
    ::usleep(100 * 1000);
    done = ::waitpid(pid_, &status, WNOHANG);
  }
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    // A host that had to be killed always reports -1.
    status = -1;
  }
  pid_ = -1;
  // For example, a child that exits with 3 gives 3, and one ended by a signal gives -1. pid_ is -1
  // from here on, so a second call, such as the destructor's, returns -1 at once.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

StandInHost::~StandInHost() { stop(); }

unsigned connect_to(const StandInHost& host, MibConnection** c, int flags, int table, int id_length) {
  // Each connection gets its own newly chosen port pair.
  const std::string own = free_port_pair();
  return MIBConnect(c, nullptr, 10, table, id_length, own.c_str(), host.mib_port().c_str(), flags);
}

}  // namespace mibtest
