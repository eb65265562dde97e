// Personality: threads, signals, droplet modules and the droplet index (see
// Personality.h).
//
// Droplets are opened by path ("./Droplets/<file>", global binding, every
// symbol resolved at once), so the loader never looks for a droplet anywhere
// else. The index is rewritten only when it is missing or out of date (a
// droplet file newer than it, a listed file gone, no droplet file at all);
// records of unchanged files are copied, changed or new files are opened to
// read their descriptor and closed again.
//
// The signal handlers do async-signal-safe work only: they store the request
// in a lock-free atomic and write one byte to the dispatcher's self-pipe.
// Both ends of the pipe are non-blocking; a full pipe loses only redundant
// wake-up bytes, never a request, because the request itself is in the flag.
#include "Personality.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "DropletApi.h"
#include "DropletIndex.h"
#include "Proxy.h"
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

// A droplet file: ends in ".dll" exactly and does not start with '.'. A name
// with a line end could not be written as one index line: never a droplet.
bool IsDropletFileName(const char* name) {
  size_t n = std::strlen(name);
  return name[0] != '.' && n >= 4 && std::strcmp(name + n - 4, ".dll") == 0 && std::strpbrk(name, "\r\n") == nullptr;
}

void WriteIndexHeader(FILE* index) {
  for (const char* line : kIndexHeadLines) std::fprintf(index, "%s\n", line);
  time_t now = time(nullptr);
  char date[64];
  std::fprintf(index, "# Date: %s", ctime_r(&now, date));
  for (const char* line : kIndexTailLines) std::fprintf(index, "%s\n", line);
  std::fprintf(index, "\n");
}

// The modification time of path, or 0 when it does not exist.
unsigned long ModificationTime(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<unsigned long>(info.st_mtime) : 0;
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

// ------------------------------------------------------------ droplet modules

int Personality::LoadModule(const char* fileName, void** handle) {
  *handle = nullptr;
  std::string path = std::string(localDirString) + kDropletDirectory + fileDividerChar + (fileName ? fileName : "");
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (h == nullptr) {
    const char* error = dlerror();
    ProxyLogF("Unable to load droplet '%s' [%s]", fileName ? fileName : "", error != nullptr ? error : "");
    return 1;
  }
  *handle = h;
  return 0;
}

int Personality::GetModuleEntryPoint(void* handle, void** entry) {
  *entry = nullptr;
  if (handle == nullptr) return -1;
  dlerror();
  void* address = dlsym(handle, PARLANE_DROPLET_ENTRY_NAME);
  if (dlerror() != nullptr || address == nullptr) return -1;
  *entry = address;
  return 0;
}

int Personality::UnloadModule(void* handle) {
  if (handle == nullptr) return 0;
  int rc = dlclose(handle);
  if (rc != 0) ProxyLogF("Unload returned %d [errno=%d] %p", rc, errno, handle);
  return rc;
}

unsigned long Personality::GetDropletModificationDate(const char* fileName) {
  std::string path = std::string(kDropletDirectory) + fileDividerChar + (fileName ? fileName : "");
  return ModificationTime(path);
}

// ------------------------------------------------------------ droplet index

const char kDropletDirectory[] = "Droplets";

std::string DropletIndexPath() {
  return std::string(localDirString) + kDropletDirectory + fileDividerChar + "index";
}

bool ReadIndexLine(FILE* index, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(index)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

void SkipIndexHeader(FILE* index) {
  std::string line;
  while (ReadIndexLine(index, line)) {
    if (line.empty() || line[0] != '#') return;  // the line after the '#' lines
  }
}

bool ReadIndexRecordHead(FILE* index, IndexRecordHead& head) {
  std::string id;
  if (!ReadIndexLine(index, head.fileName) || head.fileName.empty()) return false;
  ReadIndexLine(index, head.dropletName);
  ReadIndexLine(index, id);
  ReadIndexLine(index, head.flag);
  head.fileId = std::strtoul(id.c_str(), nullptr, 10);
  return true;
}

void SkipIndexServiceLines(FILE* index) {
  std::string line;
  ReadIndexLine(index, line);
  ReadIndexLine(index, line);
}

namespace {

// A record of the index being replaced, by file name.
struct IdxEntry {
  std::string dropletName;
  unsigned long fileId = 0;
  std::string flag;
  std::string localServices;
  std::string remoteServices;
};

std::map<std::string, IdxEntry> ReadOldIndex(const std::string& indexPath) {
  std::map<std::string, IdxEntry> old;
  FILE* index = std::fopen(indexPath.c_str(), "r");
  if (index == nullptr) return old;
  SkipIndexHeader(index);
  IndexRecordHead head;
  while (ReadIndexRecordHead(index, head)) {
    IdxEntry& e = old[head.fileName];
    e.dropletName = head.dropletName;
    e.fileId = head.fileId;
    e.flag = head.flag;
    ReadIndexLine(index, e.localServices);
    ReadIndexLine(index, e.remoteServices);
  }
  std::fclose(index);
  return old;
}

// Whether the index lists a droplet file that is no longer in the directory
// (deleted files make the index out of date too).
bool ListsMissingFile(const std::string& dir, const std::map<std::string, IdxEntry>& listed) {
  for (const auto& [fileName, entry] : listed) {
    if (ModificationTime(dir + fileDividerChar + fileName) == 0) return true;
  }
  return false;
}

template <typename Service>
std::string JoinServiceNames(Service* table) {
  std::string names;
  for (Service* s = table; s != nullptr && s->name != nullptr; ++s) {
    if (!names.empty()) names += ' ';
    names += s->name;
  }
  return names;
}

// Removes the droplet registered for a file whose record is being replaced,
// so that the new file is opened afresh rather than found still loaded. By
// file, not by droplet name: two files may carry the same droplet name.
void RemoveDropletOfFile(const char* fileName) {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return;
  ToolMgr* tools = proxy->GetToolMgr();
  if (ToolInfo* tool = tools->GetToolByFileName(fileName)) tools->RemoveTool(tool, 0);
}

// Loads the droplet file to read its descriptor and writes its record; writes
// nothing when it cannot be loaded or has a bad version.
void WriteFreshRecord(Personality& personality, FILE* index, const char* fileName, unsigned long fileId) {
  void* handle = nullptr;
  if (personality.LoadModule(fileName, &handle) != 0) return;
  void* entry = nullptr;
  DropletDescriptor* d = nullptr;
  if (personality.GetModuleEntryPoint(handle, &entry) == 0) d = reinterpret_cast<DropletEntryProc>(entry)();
  if (d == nullptr || d->name == nullptr || d->name[0] == '\0' || std::strchr(d->name, '\n') != nullptr) {
    ProxyLogF("Unable to query entry point for '%s'", fileName);
  } else if (d->version != kDropletVersion) {
    ProxyLogF("Unable to load '%s': bad version [%.3hd]", d->name, d->version);
  } else {
    std::fprintf(index, "%s\n%s\n%lu\n%s\n", fileName, d->name, fileId, d->onDemand == 0 ? "1" : "0");
    std::fprintf(index, "%s\n%s\n", JoinServiceNames(d->localServices).c_str(),
                 JoinServiceNames(d->remoteServices).c_str());
  }
  personality.UnloadModule(handle);
}

}  // namespace

int Personality::CreateToolIdx(const char* directory) {
  if (directory == nullptr) return -1;
  std::string dir(directory);
  std::string indexPath = dir + fileDividerChar + "index";
  int needed = IndexNeedsRebuild(dir, indexPath);
  if (needed < 0) return needed;
  std::map<std::string, IdxEntry> old = ReadOldIndex(indexPath);
  if (needed == 0 && !ListsMissingFile(dir, old)) return 0;
  DIR* files = opendir((dir + fileDividerChar).c_str());
  if (files == nullptr) return -1;
  FILE* index = std::fopen(indexPath.c_str(), "w");
  if (index == nullptr) {
    closedir(files);
    return -1;
  }
  WriteIndexHeader(index);
  while (dirent* entry = readdir(files)) {
    if (!IsDropletFileName(entry->d_name)) continue;
    unsigned long fileId = ModificationTime(dir + fileDividerChar + entry->d_name);
    auto known = old.find(entry->d_name);
    if (known != old.end() && known->second.fileId == fileId) {
      const IdxEntry& e = known->second;
      std::fprintf(index, "%s\n%s\n%lu\n%s\n%s\n%s\n", entry->d_name, e.dropletName.c_str(), e.fileId,
                   e.flag.c_str(), e.localServices.c_str(), e.remoteServices.c_str());
      continue;
    }
    if (known != old.end()) RemoveDropletOfFile(entry->d_name);
    WriteFreshRecord(*this, index, entry->d_name, fileId);
  }
  closedir(files);
  return std::fclose(index) == 0 ? 2 : -1;
}
