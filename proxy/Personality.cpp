// Personality: threads, signals and the droplet directory (see Personality.h).
//
// The signal handlers do async-signal-safe work only: they store the request
// in a lock-free atomic and write one byte to the dispatcher's self-pipe.
// Both ends of the pipe are non-blocking; a full pipe loses only redundant
// wake-up bytes, never a request, because the request itself is in the flag.
#include "Personality.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "ProxyDefs.h"
#include "ProxyInternal.h"

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_terminateSignal{0};
std::atomic<bool> g_reloadRequested{false};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free atomics");

void InstallHandler(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// ------------------------------------------------------------ index file

const char* const kIndexHeadLines[] = {
    "###########################################",
    "# Droplet index file                       ",
    "# ---------------------------------------- ",
};

const char* const kIndexTailLines[] = {
    "# Format:                                  ",
    "# dropletFileName[str]   <cr>              ",
    "# dropletName[str]       <cr>              ",
    "# fileId[ulong]          <cr>              ",
    "# loadOnDemand[0/1]      <cr>              ",
    "# localServices[str*]    <cr>              ",
    "# remoteServices[str*]   <cr>              ",
    "#                                          ",
    "###########################################",
};

// A droplet file: ends in ".dll" exactly and does not start with '.'.
bool IsDropletFileName(const char* name) {
  size_t n = std::strlen(name);
  return name[0] != '.' && n >= 4 && std::strcmp(name + n - 4, ".dll") == 0;
}

void WriteIndexHeader(FILE* index) {
  for (const char* line : kIndexHeadLines) std::fprintf(index, "%s\n", line);
  time_t now = time(nullptr);
  char date[64];
  std::fprintf(index, "# Date: %s", ctime_r(&now, date));
  for (const char* line : kIndexTailLines) std::fprintf(index, "%s\n", line);
  std::fprintf(index, "\n");
}

// Whether the index must be rewritten: it is missing, the directory holds no
// droplet file, or a droplet file is newer than the index. -1 when the
// directory cannot be read.
int IndexNeedsRebuild(const std::string& directory, const std::string& indexPath) {
  DIR* dir = opendir((directory + fileDividerChar).c_str());
  if (dir == nullptr) return -1;
  struct stat indexStat;
  bool haveIndex = stat(indexPath.c_str(), &indexStat) == 0;
  bool anyDroplet = false;
  bool newerDroplet = false;
  while (dirent* entry = readdir(dir)) {
    if (!IsDropletFileName(entry->d_name)) continue;
    anyDroplet = true;
    struct stat fileStat;
    std::string path = directory + fileDividerChar + entry->d_name;
    if (haveIndex && stat(path.c_str(), &fileStat) == 0 && fileStat.st_mtime > indexStat.st_mtime) newerDroplet = true;
  }
  closedir(dir);
  return (!haveIndex || !anyDroplet || newerDroplet) ? 1 : 0;
}

}  // namespace

// ------------------------------------------------------------ self-pipe

bool EnsureDispatcherPipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  });
  return g_pipe[0] >= 0;
}

int DispatcherPipeFd() { return g_pipe[0]; }

void WakeDispatcher() {
  if (g_pipe[1] < 0) return;
  int saved = errno;
  char byte = 0;
  ssize_t ignored = write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void DrainDispatcherPipe() {
  if (g_pipe[0] < 0) return;
  char buffer[256];
  while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

int TakeTerminateRequest() { return g_terminateSignal.exchange(0); }

bool TakeReloadRequest() { return g_reloadRequested.exchange(false); }

// ------------------------------------------------------------ signal handlers

void Terminate(int signal) {
  int expected = 0;
  g_terminateSignal.compare_exchange_strong(expected, signal);
  WakeDispatcher();
}

void IgnoreSignal(int signal) { InstallHandler(signal, IgnoreSignal); }

void ReloadToolsSignal(int signal) {
  g_reloadRequested.store(true);
  WakeDispatcher();
  InstallHandler(signal, ReloadToolsSignal);
}

// ------------------------------------------------------------ threads

void DoSleep(int seconds) {
  timespec left{seconds > 0 ? seconds : 0, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Personality::Personality() { SetThreadAttributes(); }

Personality::~Personality() = default;

void Personality::SetThreadAttributes() {
  static std::once_flag once;
  std::call_once(once, [] {
    EnsureDispatcherPipe();
    InstallHandler(SIGHUP, ReloadToolsSignal);
    InstallHandler(SIGCHLD, IgnoreSignal);
    InstallHandler(SIGPIPE, IgnoreSignal);
    InstallHandler(SIGTERM, Terminate);
    InstallHandler(SIGINT, Terminate);
    InstallHandler(SIGQUIT, Terminate);
  });
}

int Personality::CreateThread(void* (*function)(void*), void* argument, long* identifier) {
  if (identifier != nullptr) {
    *identifier = 0;
    pthread_t* handle = new pthread_t;
    int rc = pthread_create(handle, nullptr, function, argument);
    if (rc != 0) {
      delete handle;
      return rc;
    }
    *identifier = reinterpret_cast<long>(handle);
    return 0;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, function, argument);
  pthread_attr_destroy(&attr);
  return rc;
}

void Personality::KillThread(long identifier) {
  if (identifier == 0) return;
  pthread_t* handle = reinterpret_cast<pthread_t*>(identifier);
  pthread_kill(*handle, SIGTERM);
  pthread_detach(*handle);
  delete handle;
}

int Personality::JoinThread(long identifier) {
  if (identifier == 0) return 0;
  pthread_t* handle = reinterpret_cast<pthread_t*>(identifier);
  int rc = pthread_join(*handle, nullptr);
  delete handle;
  return rc;
}

void Personality::CancelCurrentThread() { pthread_exit(nullptr); }

void Personality::CleanUpThread() { pthread_exit(nullptr); }

// ------------------------------------------------------------ droplet index

int Personality::CreateToolIdx(const char* directory) {
  if (directory == nullptr) return -1;
  std::string dir(directory);
  std::string indexPath = dir + fileDividerChar + "index";
  int needed = IndexNeedsRebuild(dir, indexPath);
  if (needed <= 0) return needed;
  FILE* index = std::fopen(indexPath.c_str(), "w");
  if (index == nullptr) return -1;
  WriteIndexHeader(index);
  // PLACEHOLDER: the six-line record of each droplet file is written by the
  // droplet loader, which reads each file's descriptor; until it exists the
  // index lists no droplet.
  return std::fclose(index) == 0 ? 2 : -1;
}
