// Private to the proxy core (not installed for droplets): the log helpers the
// free functions share, the dispatcher's self-pipe, and byte-level socket I/O
// that several public functions build on.
//
// Signal handlers and worker threads talk to the dispatcher only through the
// self-pipe and the pending-request flags below, which are async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

class Proxy;

// A text of the local time that stays the same for a whole second (a log
// stamp, a reply's date), kept by each thread so that the lines and headers
// of one second format it once. Plain characters: nothing of it is destroyed
// while the process ends (a static object's destructor may still log).
struct SecondText {
  time_t second = 0;
  size_t length = 0;
  char text[96] = {};
};
// Writes the text of local into out[0..room) and gives its length (< room).
using LocalTimeFormat = size_t (*)(const std::tm& local, char* out, size_t room);
// The text of the second now, formatted when kept holds another second.
std::string_view TextOfSecond(SecondText& kept, time_t now, LocalTimeFormat format);

// Writes one log line to the console (through the server object when there is
// one, so every line goes through Proxy::LogMsg).
void ProxyLog(const char* message);
void ProxyLogF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Publishes (or clears) the object GetProxy returns.
void SetProxyInstance(Proxy* proxy);

// ------------------------------------------------------------ self-pipe

// Creates the self-pipe once per process; true when it exists.
bool EnsureDispatcherPipe();
// Read end of the self-pipe (non-blocking), -1 when it could not be created.
int DispatcherPipeFd();
// Wakes the dispatcher. Async-signal-safe; extra wake-ups are harmless.
void WakeDispatcher();
// Empties the self-pipe without blocking.
void DrainDispatcherPipe();
// The shut-down signal requested since the last call, or 0.
int TakeTerminateRequest();
// True when a reload was requested since the last call.
bool TakeReloadRequest();

// ------------------------------------------------------------ socket I/O

// OpenTcpSocket and Proxy::OpenUDPSocket on one local address (network byte
// order; INADDR_ANY for every address).
int OpenTcpSocketOn(uint32_t address, int* port);
// Gives the HTTP listener the send limit of a client connection (5 seconds
// for the client to take bytes), which every accepted connection inherits.
void LimitClientSendWait(int listener);
int OpenUdpSocketOn(uint32_t address, int* port);
// A listening address written as an IPv4 address in dotted decimal
// ("127.0.0.1") that belongs to this machine: null and *address (network
// byte order), or what is wrong with it.
const char* ParseListeningAddress(const char* text, uint32_t* address);

// Sends every byte. 0 on success; -1 on failure, and a connection whose peer
// has gone (EPIPE, ECONNRESET) is shut down (not closed). EAGAIN (a send
// time-out) is retried at most 3 times; after that the connection is shut
// down too.
int SendAllBytes(int socket, const char* data, size_t length);
// Reads up to length bytes, stopping early at the end of the stream or an
// error. Returns the bytes read.
size_t ReceiveBytes(int socket, char* buffer, size_t length);
// Length of a length-prefixed entry: six header bytes that hold the decimal
// payload length (a leading run of digits; 0 without any).
constexpr int kEntryHeaderLength = 6;
int ParseEntryLength(const char* header);
// readline with a report of receive errors (*failed true when a receive
// failed before the line ended).
int ReadLineFrom(int socket, char* buffer, int size, bool* failed);

// True when info (of an opened file) is "passwd" or "urlProtection" of the
// working directory, whatever path reached it: such a file is never served.
struct stat;
bool IsAccessControlFile(const struct stat& info);

// Requests in progress (the droplet watcher reads it while holding the update
// mutex).
int RequestsInProgress();

// Why the droplets of the working directory could not be loaded, as a
// sentence for the log: no Droplets directory there, or an index that cannot
// be read or written.
std::string DropletLoadProblem();
