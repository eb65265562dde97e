// Shared fixtures for tests that run the real programs: a private copy of the
// runtime directory, free port ranges, the proxy as a child process, TCP
// exchanges, a UDP responder that plays an agent, a net-snmp agent on a
// loopback address of its own, waits on events, and small text helpers.
//
// Every process started here is owned by an object whose destructor stops it,
// so a failing assertion never leaves a server behind. Only loopback
// addresses are ever contacted.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

using namespace std::chrono_literals;

// A fresh temporary copy of the runtime directory (build/run), removed again
// by the destructor. Tests write their own configuration files into it.
class RunDir {
 public:
  // Which droplets of the runtime directory the copy keeps: all of them, or
  // none (an empty Droplets/ for tests of the proxy core).
  enum class Droplets { all, none };
  explicit RunDir(Droplets droplets = Droplets::all);
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes (replaces) a file below the directory, creating parent directories.
  void write(const std::string& rel, const std::string& content) const;
  // Reads a file below the directory; empty when it does not exist.
  std::string read(const std::string& rel) const;
  // Copies <name>.dll from the test droplet directory into Droplets/.
  void addTestDroplet(const std::string& name) const;

 private:
  std::string path_;
};

// A base port B such that B (udp and tcp), B+1 and B+2 (tcp) are free now.
// The range is reserved for this process until it ends (a lock file per base
// in /tmp/parlane-test-ports), so test programs running in parallel never get
// the same range, and it lies below the kernel's range of ephemeral ports, so
// no client socket of another test takes it before the proxy binds it.
int FreeBasePort();

// The proxy (or another program) running in a directory, with its standard
// output and error captured in <dir>/proxy.out.
class ProxyProcess {
 public:
  ProxyProcess(const std::string& dir, const std::map<std::string, std::string>& env = {},
               const std::vector<std::string>& argv = {"./parlane"});
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Everything the process printed so far.
  std::string Output() const;
  // Waits until Output() contains text; false on time-out or when the process
  // ended without printing it.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) const;
  // Sends sig and waits for the end; returns the exit status (0-255), or
  // 128 + signal number when a signal ended it, or -1 when it had to be killed.
  int Stop(int sig = 15, std::chrono::milliseconds timeout = 10s);
  // Waits for the process to end by itself; the status as for Stop, or -2 on
  // time-out (the process keeps running).
  int WaitExit(std::chrono::milliseconds timeout = 10s);
  bool Running();

 private:
  std::string out_;
  pid_t pid_ = -1;
  int status_ = -3;
};

// A TCP connection to host:port for an exchange in steps (send, read part of
// the reply, do something else, read the rest); closed by the destructor.
class TcpConnection {
 public:
  explicit TcpConnection(int port, const std::string& host = "127.0.0.1");
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // Sends all of text; false when the peer does not take it.
  bool Send(const std::string& text);
  // Reads until what arrived on this connection contains `until` (with until
  // empty: until the peer closes) or the time-out passes; returns everything
  // that arrived so far.
  const std::string& Read(const std::string& until = "", std::chrono::milliseconds timeout = 30s);

 private:
  int fd_ = -1;
  std::string received_;
};

// Connects to 127.0.0.1:port (or host:port), sends request and reads until the
// peer closes or the time-out passes. Returns what was read; empty when the
// connection failed.
std::string HttpExchange(int port, const std::string& request,
                         std::chrono::milliseconds timeout = 10s,
                         const std::string& host = "127.0.0.1");
// True when something accepts TCP connections on 127.0.0.1:port.
bool TcpPortOpen(int port);

// Polls condition (every 20 ms) until it holds; false when timeout passed
// first. For waits on events that give no signal of their own.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s);

// Open descriptors of a process (entries of /proc/PID/fd); -1 when unreadable.
int OpenDescriptors(pid_t pid);

// The calling thread's kernel id, for WaitUntilBlocked.
pid_t ThreadId();
// Waits until thread tid of this process sleeps in the kernel (on a lock, a
// condition or a descriptor) over three polls in a row, so that it waits
// there rather than passes through; false on time-out. For a test that must
// know another thread has reached a wait the code under test does not report.
bool WaitUntilBlocked(pid_t tid, std::chrono::milliseconds timeout = 30s);
// Waits until every thread of process pid sleeps in the kernel over three
// polls in a row: what it was given to do has run up to a wait (a request
// that waits for an event, say); false on time-out.
bool WaitUntilIdle(pid_t pid, std::chrono::milliseconds timeout = 30s);

// A UDP responder on address:port that plays an agent (or any peer that
// answers datagrams) on a thread of its own until destroyed: each datagram it
// reads goes to the handler with the sender's port, and the datagrams the
// handler returns (none, one or several, an empty one too) go back to the
// sender in order. The handler runs on the responder's thread, one datagram
// at a time, and may take its time (an agent that answers late).
class UdpAgent {
 public:
  using Handler = std::function<std::vector<std::string>(const std::string& datagram, int senderPort)>;
  UdpAgent(const std::string& address, int port, Handler handler);
  ~UdpAgent();
  UdpAgent(const UdpAgent&) = delete;
  UdpAgent& operator=(const UdpAgent&) = delete;

  // False when the address and port could not be bound.
  bool Listening() const { return socket_ >= 0; }
  // Datagrams read so far.
  int Received() const { return received_.load(); }

 private:
  void Serve();

  Handler handler_;
  int socket_ = -1;
  int stop_ = -1;  // eventfd that ends Serve
  std::atomic<int> received_{0};
  std::thread thread_;
};

// Sends one datagram to 127.0.0.1:port.
void SendDatagram(int port, const std::string& bytes);

// Runs a shell command, returns its standard output; status gets the exit status.
std::string RunCommand(const std::string& cmd, int* status = nullptr);

// The subtrees the community "public" of a test agent reads unless the test
// asks for more: the system and interfaces groups, some hundred variables
// whose number does not grow with the machine's processes, connections or
// packages, so that a walk of "the whole agent" costs the same on a quiet and
// on a loaded machine.
inline const std::vector<std::string> kSmallView = {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2"};

// How a test agent is set up, e.g. AgentOptions().SysName("beta").View({...}).
struct AgentOptions {
  std::string sysName = "agent-a";
  // Subtrees the community "public" may read; empty for everything the agent
  // has (the host-resources tables then grow with the machine's processes:
  // only for tests where the whole MIB is the point).
  std::vector<std::string> view = kSmallView;
  // More configuration lines: communities with views of their own,
  // "override" objects.
  std::string extraConfig;

  AgentOptions& SysName(std::string name) {
    sysName = std::move(name);
    return *this;
  }
  AgentOptions& View(std::vector<std::string> subtrees) {
    view = std::move(subtrees);
    return *this;
  }
  AgentOptions& Config(std::string lines) {
    extraConfig = std::move(lines);
    return *this;
  }
};

// One "view" line of an agent's configuration: pattern is a numeric OID in
// which "*" stands for any sub-identifier (a column of a table, say), e.g.
// ViewLine("t", "1.3.6.1.2.1.25.6.3.1.*.1") for every column of row 1.
std::string ViewLine(const std::string& view, const std::string& pattern, bool included = true);

// net-snmp's snmpd on address:161 with the test configuration: the community
// public reads options.view, private writes the system group only.
class SnmpAgent {
 public:
  explicit SnmpAgent(const std::string& address, const AgentOptions& options = AgentOptions());
  ~SnmpAgent();
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  // True once the agent answers a get of sysDescr.0 (waits up to 30 s).
  bool Ready() const { return ready_; }
  const std::string& address() const { return address_; }
  // The agent's process id (-1 when it is not running).
  pid_t pid() const { return pid_; }

 private:
  std::string address_;
  std::string dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// ---------------------------------------------------------------- text

// Base64 (RFC 1521) of bytes, padded with '=': credentials of a Basic
// authorization header, or input of a decoder under test.
std::string Base64(const std::string& bytes);
// Upper-case hexadecimal of bytes ("7075626C6963"), as the ASN.1 toolkit
// prints octet strings, and back (pairs of digits; a trailing odd digit is
// ignored).
std::string Hex(const std::string& bytes);
std::string FromHex(const std::string& hex);
// Hundredths of a second of time ticks as the proxy shows them,
// "[N day[s], ]h:mm:ss.cc"; -1 when the text is not of that form.
long long TimeTicksHundredths(const std::string& shown);

// True when snmpd and snmpget are installed.
bool HaveNetSnmp();

// Chromium, driven through build/browser/drive.mjs (see tests/browser).
bool HaveBrowser();
struct BrowserResult {
  bool ok = false;
  std::string output;  // the driver's JSON: ok, url, text, html, error
};
// Runs the steps (a JSON array, see drive.mjs) in a fresh headless Chromium.
BrowserResult RunBrowser(const std::string& stepsJson);
// A path under build/artifacts/ for screenshots and other things to look at.
std::string ArtifactPath(const std::string& name);

}  // namespace testkit
