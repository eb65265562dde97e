// Test fixtures that start and stop real processes. See testkit.h.
#include "testkit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testkit {
namespace {

// mkdtemp rewrites the trailing XXXXXX of the template in place inside the string's own buffer, so
// the returned string is the path of the new, empty directory; failure throws instead of returning
// a template.
std::string MakeTempDir(const char* prefix) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A file that cannot be opened yields an empty string, so callers such as Output and RunDir::read
// see a missing file as empty text rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { if (fd >= 0) close(fd); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Binds without SO_REUSEADDR, so here a TCP port still held by a connection in TIME_WAIT counts as
// taken; the Fd closes the probe socket on every return path.
bool CanBind(int type, int port) {
  Fd s(socket(AF_INET, type, 0));
  if (s.fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Exit codes pass through unchanged; death by a signal maps to 128 plus its number, so SIGKILL (9)
// gives 137; anything else gives -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- RunDir

RunDir::RunDir(Droplets droplets) : path_(MakeTempDir("parlane-run-")) {
  // The whole runtime tree is copied, with symlinks kept as links, so each test works on its own
  // files and the source directory is never written.
  fs::copy(PARLANE_RUN_DIR, path_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Droplets::none swaps the copied droplet directory for an empty one, so the proxy starts with
  // no droplets loaded.
  if (droplets == Droplets::none) {
    fs::path dir = fs::path(path_) / "Droplets";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

RunDir::~RunDir() {
  std::error_code ec;
  // The error code swallows failures, so a destructor never throws while the tree is removed.
  fs::remove_all(path_, ec);
}

// Missing parent directories are made first, and trunc replaces any earlier content, so writing a
// file twice leaves only the second text.
void RunDir::write(const std::string& rel, const std::string& content) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string RunDir::read(const std::string& rel) const { return ReadFile((fs::path(path_) / rel).string()); }

void RunDir::addTestDroplet(const std::string& name) const {
  // overwrite_existing lets a test add the same droplet again without failing.
  fs::copy_file(fs::path(PARLANE_TEST_DROPLET_DIR) / (name + ".dll"),
                fs::path(path_) / "Droplets" / (name + ".dll"), fs::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------- ports

namespace {

// The first port the kernel hands out to client sockets; base ports stay
// below it.
int EphemeralLow() {
  // Only the first number of the range is read; an unreadable file falls back to 32768.
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return range >> low ? low : 32768;
}

// Takes base's lock file for the rest of this process; false when another
// process holds it.
bool ReserveBase(int base) {
  // The shared lock directory is made once per process; permissions are opened to all so test runs
  // of other users can create lock files in it too, and errors are ignored because the open below
  // reports them.
  static const std::string dir = [] {
    const std::string d = (fs::temp_directory_path() / "parlane-test-ports").string();
    std::error_code ec;
    fs::create_directories(d, ec);
    fs::permissions(d, fs::perms::all, ec);
    return d;
  }();
  // O_CLOEXEC matters: a forked proxy would otherwise inherit this descriptor through execv and
  // keep the lock alive after the test process ends.
  const int fd = open((dir + "/" + std::to_string(base)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // A non-blocking exclusive flock fails at once when another process already holds this base, so
  // two test programs never get the same range.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor, and with it the lock, lives until the process ends
}

}  // namespace

int FreeBasePort() {
  constexpr int kLowest = 10000;
  // Every base b uses b, b+1 and b+2, so capping b at the ephemeral start minus 3 keeps the whole
  // range below client ports; with a start of 32768 the cap is 32765, and a low ephemeral start
  // still leaves at least 10000 to 13000.
  static const int highest = std::max(kLowest + 3000, EphemeralLow() - 3);
  // Bases are kLowest + 3n, so two reserved ranges never overlap; processes
  // start their search in different places (by pid), so that test programs
  // started together rarely meet.
  static std::atomic<int> next{kLowest + 3 * ((getpid() * 10) % ((highest - kLowest) / 3))};
  // With the cap 32765 there are 7588 slots; pid 1234 starts at 10000 + 3 × (12340 mod 7588) =
  // 24256, and the 4000 tries then walk upwards, wrapping back to 10000 past the cap.
  for (int tries = 0; tries < 4000; ++tries) {
    int b = next.fetch_add(3);
    if (b > highest) {
      next = kLowest;
      continue;
    }
    // The UDP base and all three TCP ports must bind before the lock file is taken, and the lock
    // keeps the base reserved even after the probes close.
    if (CanBind(SOCK_DGRAM, b) && CanBind(SOCK_STREAM, b) && CanBind(SOCK_STREAM, b + 1) &&
        CanBind(SOCK_STREAM, b + 2) && ReserveBase(b))
      return b;
  }
  throw std::runtime_error("no free base port");
}

// ---------------------------------------------------------------- ProxyProcess

ProxyProcess::ProxyProcess(const std::string& dir, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& argv)
    : out_(dir + "/proxy.out") {
  // The child sets up its stdio and environment and then replaces itself; the parent only records
  // the pid and later reads the output file by path.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The distinct exit codes 120 and 121 and 127 tell which child step failed, and _exit skips
    // the parent's atexit handlers and stream flushing in the copied process.
    if (chdir(dir.c_str()) != 0) _exit(120);
    int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(121);
    // Standard output and error share one file, so Output shows both streams in the order they
    // were written.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    // Variables are set only in the child, after the fork, so the test process's own environment
    // is unchanged.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // args[0] is both the program path and the process's first argument.
    execv(args[0], args.data());
    _exit(127);
  }
}

ProxyProcess::~ProxyProcess() {
  // A process still running at the end of a test is killed outright, with up to 5 s to reap it, so
  // no proxy outlives its test.
  if (Running()) Stop(SIGKILL, 5s);
}

std::string ProxyProcess::Output() const { return ReadFile(out_); }

bool ProxyProcess::Running() {
  // Running only ever stores a decoded status, which is never -3, so any other value means the
  // child was already reaped and waitpid is not called on that pid again.
  if (pid_ <= 0 || status_ != -3) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = DecodeStatus(st);
    return false;
  }
  // A waitpid error, such as an unknown pid, makes r negative and reports not running without
  // recording a status.
  return r == 0;
}

bool ProxyProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole output file is read again on each poll, so text split across writes is still found
    // once complete.
    if (Output().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    // Once the pid no longer exists the log is searched a last time, so a line written just before
    // exit still counts.
    if (pid_ > 0 && kill(pid_, 0) != 0) return Output().find(text) != std::string::npos;
    std::this_thread::sleep_for(20ms);
  }
}

int ProxyProcess::WaitExit(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    // -2 means the time-out passed while the child was still running; on an exit the decoded
    // status is returned instead.
    if (std::chrono::steady_clock::now() > end) return -2;
    std::this_thread::sleep_for(10ms);
  }
  return status_;
}

int ProxyProcess::Stop(int sig, std::chrono::milliseconds timeout) {
  // An already ended process gets no signal, and its recorded status is returned.
  if (!Running()) return status_;
  kill(pid_, sig);
  int st = WaitExit(timeout);
  // When the signal does not end the process in time, it is killed with SIGKILL and -1 is returned
  // whatever status that kill produces.
  if (st != -2) return st;
  kill(pid_, SIGKILL);
  WaitExit(5s);
  return -1;
}

// ---------------------------------------------------------------- TCP

TcpConnection::TcpConnection(int port, const std::string& host) {
  // A refused or failed connect leaves fd_ at -1, which makes Send and Read do nothing.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) close(fd_);
}

bool TcpConnection::Send(const std::string& text) {
  size_t sent = 0;
  // send can write only part of the text, so the loop resumes at the first unsent byte; EINTR
  // retries, and zero or an error ends with false.
  while (fd_ >= 0 && sent < text.size()) {
    ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

// received_ grows across calls and is returned whole, so a later Read also shows earlier bytes; an
// empty until reads until the peer closes, the time-out passes, or a read fails.
const std::string& TcpConnection::Read(const std::string& until, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  char buf[8192];
  while (fd_ >= 0 && (until.empty() || received_.find(until) == std::string::npos)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received_.append(buf, static_cast<size_t>(n));
  }
  return received_;
}

std::string HttpExchange(int port, const std::string& request, std::chrono::milliseconds timeout,
                         const std::string& host) {
  TcpConnection connection(port, host);
  // A refused connection gives the empty string, which tests read as the port not answering at
  // that address.
  if (!connection.Connected()) return {};
  connection.Send(request);
  return connection.Read("", timeout);
}

bool TcpPortOpen(int port) {
  Fd s(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return s.fd >= 0 && connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// ---------------------------------------------------------------- UDP

UdpAgent::UdpAgent(const std::string& address, int port, Handler handler) : handler_(std::move(handler)) {
  // A failed bind leaves socket_ at -1, and then no serving thread starts, though the stop eventfd
  // is still created.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    fd = -1;
  }
  socket_ = fd;
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (socket_ >= 0) thread_ = std::thread([this] { Serve(); });
}

UdpAgent::~UdpAgent() {
  const uint64_t one = 1;
  // Writing 1 to the eventfd makes it readable, which wakes the poll in Serve and lets the join
  // below finish.
  if (write(stop_, &one, sizeof one) != sizeof one) std::perror("eventfd");
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  close(stop_);
}

void UdpAgent::Serve() {
  // 65536 bytes holds any UDP datagram whole, so recvfrom never truncates a request.
  std::vector<char> buffer(65536);
  for (;;) {
    pollfd watched[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A readable stop descriptor ends the loop even if a datagram is waiting at the same moment.
    if (ready < 0 || watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t n =
        recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n <= 0) continue;  // an empty datagram is no request
    ++received_;
    // Each string the handler returns goes back as its own datagram to the sender's address and
    // port; an empty list sends nothing.
    for (const std::string& answer : handler_(std::string(buffer.data(), static_cast<size_t>(n)), ntohs(peer.sin_port)))
      sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
  }
}

void SendDatagram(int port, const std::string& bytes) {
  Fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket sends nothing and reports nothing; delivery is not checked, since UDP gives no
  // answer.
  if (s.fd >= 0) sendto(s.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// ---------------------------------------------------------------- waiting

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is tested before the deadline, so it always runs at least once, even with a
    // zero time-out, and then every 20 ms.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

int OpenDescriptors(pid_t pid) {
  std::error_code ec;
  int count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  // -1 means the fd directory could not be listed, for example after the process ended.
  return ec ? -1 : count;
}

// The kernel thread id, which is the id WaitUntilBlocked expects under /proc/self/task.
pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

namespace {

// True while the thread of a task directory (/proc/PID/task/TID) sleeps in
// the kernel: its stat reads "tid (name) S ...", the state after the name.
bool TaskSleeps(const std::string& taskDir) {
  const std::string stat = ReadFile(taskDir + "/stat");
  // rfind finds the last ") ", so a thread name that itself contains ") " still leaves the state
  // letter right after it.
  const size_t nameEnd = stat.rfind(") ");
  return nameEnd != std::string::npos && nameEnd + 2 < stat.size() &&
         (stat[nameEnd + 2] == 'S' || stat[nameEnd + 2] == 'D');
}

bool AllTasksSleep(pid_t pid) {
  std::error_code ec;
  int tasks = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!TaskSleeps(it->path().string())) return false;
    ++tasks;
  }
  // A process with no task entries, or one whose listing failed, counts as not asleep.
  return !ec && tasks > 0;
}

// Polls asleep() until it holds three times in a row.
bool WaitUntilAsleep(const std::function<bool()>& asleep, std::chrono::milliseconds timeout) {
  int inARow = 0;
  return WaitUntil(
      [&] {
        // A single sleeping sample can be a thread between two bits of work; three samples in a
        // row, about 20 ms apart, are needed before it counts as blocked.
        inARow = asleep() ? inARow + 1 : 0;
        return inARow >= 3;
      },
      timeout);
}

}  // namespace

bool WaitUntilBlocked(pid_t tid, std::chrono::milliseconds timeout) {
  // Only threads of the test process itself can be watched here, since the path goes through
  // /proc/self.
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  return WaitUntilAsleep([&] { return TaskSleeps(task); }, timeout);
}

bool WaitUntilIdle(pid_t pid, std::chrono::milliseconds timeout) {
  return WaitUntilAsleep([&] { return AllTasksSleep(pid); }, timeout);
}

// ---------------------------------------------------------------- commands

std::string RunCommand(const std::string& cmd, int* status) {
  std::string out;
  // popen runs cmd through the shell, so redirections and && in the command work.
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns the shell's wait status, decoded like a child's: 127 when the shell cannot find
  // the command, 128 plus the signal on a kill.
  int st = pclose(p);
  if (status) *status = DecodeStatus(st);
  return out;
}

// ---------------------------------------------------------------- text

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Each 3-byte group fills 24 bits, and missing bytes become '=' padding; "M" gives "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

long long TimeTicksHundredths(const std::string& shown) {
  long long days = 0;
  std::string clock = shown;
  if (const size_t comma = shown.find(", "); comma != std::string::npos) {
    // atoll reads the leading day count and stops at the first non-digit; with no ", " the whole
    // text is the clock.
    days = std::atoll(shown.c_str());
    clock = shown.substr(comma + 2);
  }
  int h = 0, m = 0, s = 0, c = 0;
  if (std::sscanf(clock.c_str(), "%d:%d:%d.%d", &h, &m, &s, &c) != 4) return -1;
  // "1 day, 02:03:04.05" gives ((26 × 60 + 3) × 60 + 4) × 100 + 5 = 9378405 hundredths; a clock
  // missing any of the four fields gives -1.
  return (((days * 24 + h) * 60 + m) * 60 + s) * 100 + c;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // A last odd digit is dropped, and stoi throws on characters that are not hexadecimal.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// ---------------------------------------------------------------- SnmpAgent

bool HaveNetSnmp() {
  int st = 0;
  // The shell exits 0 only when both programs are found on PATH.
  RunCommand("command -v snmpd >/dev/null && command -v snmpget >/dev/null", &st);
  return st == 0;
}

std::string ViewLine(const std::string& view, const std::string& pattern, bool included) {
  std::string oid;
  std::vector<bool> fixed;
  std::istringstream parts(pattern);
  for (std::string part; std::getline(parts, part, '.');) {
    fixed.push_back(part != "*");
    // A "*" becomes sub-identifier 0 in the OID, since its mask bit is cleared below and any value
    // then matches.
    oid += "." + (part == "*" ? std::string("0") : part);
  }
  std::string line = "view " + view + (included ? " included " : " excluded ") + oid;
  if (std::find(fixed.begin(), fixed.end(), false) == fixed.end()) return line + "\n";
  // The mask: one bit per sub-identifier, the first in the high bit of the
  // first byte; a clear bit matches anything.
  std::string mask;
  for (size_t at = 0; at < fixed.size(); at += 8) {
    unsigned byte = 0;
    // Positions past the pattern's end are set, so "1.3.*.1" gives bits 1,1,0,1 then four ones,
    // mask "df", and the line ends ".1.3.0.1 df".
    for (size_t bit = 0; bit < 8; ++bit) byte |= (at + bit >= fixed.size() || fixed[at + bit]) ? 0x80u >> bit : 0;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    mask += (mask.empty() ? "" : ":") + std::string(hex);
  }
  return line + " " + mask + "\n";
}

namespace {

// The agent's configuration file: public reads the view (everything when it
// is empty), private writes the system group only (snmpd runs as root and
// could otherwise change the machine's real interfaces).
std::string AgentConfig(const AgentOptions& options, const std::string& dir) {
  std::ostringstream conf;
  if (options.view.empty()) {
    conf << "rocommunity public  127.0.0.0/8\n";
  } else {
    // Every subtree joins one view named public, which the read-only community is then limited to.
    for (const std::string& subtree : options.view) conf << "view public included ." << subtree << "\n";
    conf << "rocommunity public  127.0.0.0/8 -V public\n";
  }
  // persistentDir keeps the agent's saved state inside its temporary directory, which the
  // destructor removes.
  conf << "rwcommunity private 127.0.0.0/8 .1.3.6.1.2.1.1\n"
          "psyscontact  admin@example.org\n"
          "psysname     "
       << options.sysName
       << "\n"
          "psyslocation lab\n"
          "sysservices  72\n"
          "dontLogTCPWrappersConnects yes\n"
          "[snmp] persistentDir "
       << dir << "/persist\n"
       << options.extraConfig << "\n";
  return conf.str();
}

}  // namespace

SnmpAgent::SnmpAgent(const std::string& address, const AgentOptions& options)
    : address_(address), dir_(MakeTempDir("parlane-agent-")) {
  fs::create_directories(dir_ + "/persist");
  std::ofstream(dir_ + "/snmpd.conf") << AgentConfig(options, dir_);
  std::string conf = dir_ + "/snmpd.conf", pidf = dir_ + "/snmpd.pid", log = dir_ + "/snmpd.log";
  std::string listen = "udp:" + address + ":161";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int nul = open("/dev/null", O_RDWR);
    if (nul >= 0) {
      dup2(nul, 0);
      dup2(nul, 1);
      dup2(nul, 2);
    }
    // -f keeps snmpd in the foreground, so pid_ is the agent itself and can be signalled and
    // reaped; it listens only on the given address at port 161.
    execlp("snmpd", "snmpd", "-f", "-C", "-c", conf.c_str(), "-m", "", "-I", "-smux,mteTrigger,mteTriggerConf",
           "-p", pidf.c_str(), "-Lf", log.c_str(), listen.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // It answers within a fraction of a second on a quiet machine; the bound is
  // for a loaded one.
  auto end = std::chrono::steady_clock::now() + 30s;
  std::string probe = "snmpget -v1 -c public -t 0.5 -r 0 -On " + address + ":161 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1";
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    // An agent that exits during start-up is reaped here, pid_ becomes -1 so the destructor sends
    // no signal, and ready_ is left unset.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    // Each probe gives up after half a second with no retry, so the loop checks about every 0.55 s
    // until the 30 s bound.
    RunCommand(probe, &st);
    if (st == 0) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
}

SnmpAgent::~SnmpAgent() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st = 0;
    // SIGTERM gets up to 300 × 10 ms = 3 s; if the agent still runs, SIGKILL and a blocking wait
    // reap it.
    for (int i = 0; i < 300 && waitpid(pid_, &st, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (waitpid(pid_, &st, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
    }
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// ---------------------------------------------------------------- browser

bool HaveBrowser() {
  // Both the browser binary and the playwright-core package must exist, or browser tests cannot
  // run.
  return fs::exists("/usr/bin/chromium") &&
         fs::exists(fs::path(PARLANE_BINARY_DIR) / "browser/node_modules/playwright-core/package.json");
}

BrowserResult RunBrowser(const std::string& stepsJson) {
  std::string dir = MakeTempDir("parlane-browser-");
  std::string steps = dir + "/steps.json";
  {
    // The scope closes the stream, flushing the steps file before node reads it.
    std::ofstream out(steps);
    out << stepsJson;
  }
  BrowserResult r;
  int st = 0;
  // 2>&1 folds the script's errors into output, so a failing run shows its messages.
  r.output = RunCommand("node " + (fs::path(PARLANE_BINARY_DIR) / "browser/drive.mjs").string() + " " + steps +
                            " 2>&1",
                        &st);
  // ok holds only on exit status 0; the temporary steps directory is removed either way.
  r.ok = st == 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

std::string ArtifactPath(const std::string& name) {
  fs::path dir = fs::path(PARLANE_BINARY_DIR) / "artifacts";
  // Only the artifacts directory is created; the named file is left for the caller to write.
  fs::create_directories(dir);
  return (dir / name).string();
}

}  // namespace testkit
