// Personality: the platform layer of the proxy (threads, signals and the
// droplet directory).
//
// Signals are installed once per process: SIGHUP asks for a droplet reload,
// SIGTERM/SIGINT/SIGQUIT for shut-down, SIGCHLD and SIGPIPE are ignored. The
// handlers only record the request and write a byte to a self-pipe; the
// dispatcher loop (Proxy::Listen) watches the pipe and does the work outside
// the handler. Threads started with an identifier are joinable; the rest are
// detached.
#pragma once

// Signal handlers of the process (installed by Personality::SetThreadAttributes).
void Terminate(int signal);
void IgnoreSignal(int signal);
void ReloadToolsSignal(int signal);

// Sleeps the calling thread for the given number of seconds.
void DoSleep(int seconds);

class Personality {
 public:
  // Installs the process's signal handlers (SetThreadAttributes).
  Personality();
  ~Personality();
  Personality(const Personality&) = delete;
  Personality& operator=(const Personality&) = delete;

  // Starts function(argument) in a new thread and returns the pthread result.
  // With identifier non-null a handle is allocated, its address stored in
  // *identifier, and the thread is joinable (JoinThread or KillThread release
  // the handle); otherwise the thread is detached.
  int CreateThread(void* (*function)(void*), void* argument, long* identifier);
  // Sends SIGTERM to the thread and frees its handle; nothing for 0. Our SIGTERM
  // handler turns this into a shut-down request of the whole process.
  void KillThread(long identifier);
  // Waits for the thread to end and frees its handle; 0 or the pthread result.
  int JoinThread(long identifier);
  // End the calling thread.
  [[noreturn]] void CancelCurrentThread();
  [[noreturn]] void CleanUpThread();
  // Installs the signal handlers the first time it is called in the process.
  static void SetThreadAttributes();

  // Brings "<directory>/index" up to date with the droplet files (".dll") of
  // the directory: 0 when it was up to date, 2 when it was rewritten, -1 when
  // the directory cannot be read or the index cannot be written. A droplet
  // file whose record changes has its registered droplet removed first.
  int CreateToolIdx(const char* directory);

  // Opens the droplet file fileName of the Droplets directory with global
  // symbol binding: 0 and *handle, or 1 after logging "Unable to load droplet
  // '%s' [%s]" (file name, loader error). The path is "./Droplets/<fileName>":
  // the loader never searches other directories for a droplet.
  int LoadModule(const char* fileName, void** handle);
  // 0 and *entry = the address of "JumpProc__Fv", or -1 when the loader
  // reports an error.
  int GetModuleEntryPoint(void* handle, void** entry);
  // Closes a module; a non-zero result is logged "Unload returned %d
  // [errno=%d] %p". Returns the loader's result.
  int UnloadModule(void* handle);
  // The modification time of Droplets/<fileName>, or 0 when it does not exist.
  unsigned long GetDropletModificationDate(const char* fileName);
};
