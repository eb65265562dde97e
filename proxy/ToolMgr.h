// ToolMgr: the droplet manager embedded in the server object, and ToolInfo,
// its record of one droplet listed in Droplets/index.
//
// A record is loaded (0), available (1: listed, loaded on first use) or failed
// (2: its init refused; not retried). Users lock a record for the length of a
// call; removal and lifetime expiry take exclusive access, which waits until
// no call holds the record and makes new Locks wait meanwhile (except a Lock
// by a thread that already holds the record: a call that leads back into its
// own droplet).
//
// Record lifetime: the manager owns its records through shared pointers, and
// every lookup (GetToolByName, GetToolByFileName, GetLocalService,
// GetRemoteService, LoadServiceOnDemand) also keeps the record it returns
// alive for the calling thread until that thread's next lookup. So a caller
// that waits in Lock while the droplet is removed wakes up on a record that
// still exists, is marked removed, and refuses the lock; it never touches
// freed memory. A locked record is never removed before it is unlocked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DropletApi.h"
#include "HashTable.h"

// Status of a ToolInfo.
enum ToolStatus {
  kToolLoaded = 0,
  kToolAvailable = 1,
  kToolInitFailed = 2,
};

class ToolMgr;

class ToolInfo : public std::enable_shared_from_this<ToolInfo> {
 public:
  // A record of the droplet `name` in the file `fileName` (both copied).
  // status kToolLoaded needs the descriptor and the module handle.
  ToolInfo(const char* name, const char* fileName, unsigned long fileId, int status, DropletDescriptor* descriptor,
           void* handle);
  ~ToolInfo();
  ToolInfo(const ToolInfo&) = delete;
  ToolInfo& operator=(const ToolInfo&) = delete;

  // Counts one more user and stamps the last access; returns this record, or
  // null when the record has been removed meanwhile. Waits while another
  // thread has exclusive access.
  ToolInfo* Lock();
  // Counts one user less.
  void Unlock();
  // Waits until no user holds the record, then keeps new Locks waiting until
  // ReleaseExclusiveAccess. Not for a thread that holds a lock on the record.
  void GetExclusiveAccess();
  void ReleaseExclusiveAccess();

  const char* GetName() const { return name_.c_str(); }
  const char* GetFileName() const { return fileName_.c_str(); }
  unsigned long GetFileId() const { return fileId_; }
  int GetStatus() const { return status_.load(); }
  // The droplet's descriptor; valid while the record is locked and loaded.
  DropletDescriptor* GetDescriptor() const { return descriptor_.load(); }
  void* GetHandle() const { return handle_; }
  short GetUseCount();
  time_t GetLastAccess();
  // True once the manager has removed the record.
  bool IsRemoved();

 private:
  friend class ToolMgr;
  friend class Proxy;

  // Takes exclusive access only when nobody waits for or holds the record.
  bool TryExclusiveAccess();
  // Sets the loaded state (descriptor before status, so that a reader that
  // sees status 0 sees the descriptor).
  void SetLoaded(DropletDescriptor* descriptor, void* handle, unsigned long fileId);
  // Closes the module of a loaded record and makes it available; the term
  // function runs first when callTerm is set. Logs a failing close.
  void CloseModule(bool callTerm);

  // last access, use count, exclusive flag: guarded by stateMutex_.
  time_t lastAccess_ = 0;
  short useCount_ = 0;
  bool exclusive_ = false;
  bool removed_ = false;
  std::mutex stateMutex_;
  std::condition_variable idle_;
  // Held for the whole time of an exclusive access.
  std::mutex gateMutex_;
  std::string name_;
  std::string fileName_;
  unsigned long fileId_;
  std::atomic<int> status_;
  std::atomic<DropletDescriptor*> descriptor_;
  void* handle_;

  // Serialises loading this droplet; loadingThread_ is the thread inside its
  // load (so that a service call from its own init is refused, not looped).
  std::mutex loadMutex_;
  std::atomic<std::thread::id> loadingThread_{};
  // Set (under the manager's registry mutex) once a removal has claimed it.
  bool removing_ = false;
  // Service names registered for this record (interned by the manager).
  std::vector<const char*> localNames_;
  std::vector<const char*> remoteNames_;
};

// A registered local (or remote) service: the droplet that provides it (null
// for one registered with Proxy::ProvideLocalService) and its record.
struct LocalServiceEntry {
  ToolInfo* tool;
  LocalService* service;
};
struct RemoteServiceEntry {
  ToolInfo* tool;
  RemoteService* service;
};

class ToolMgr {
 public:
  static constexpr int kNumToolSlots = 255;
  static constexpr int kTableSize = 256;

  ToolMgr();
  // Removes every droplet that is still registered.
  ~ToolMgr();
  ToolMgr(const ToolMgr&) = delete;
  ToolMgr& operator=(const ToolMgr&) = delete;

  // Registers a new record (allocated with new; the manager owns it from here
  // on). A loaded record registers the services of its descriptor and skips
  // the two service lines of the index; an available one reads the two lines
  // (local, then remote service names separated by blanks) and registers the
  // names as pending. index may be null (no lines to read).
  void AddTool(ToolInfo* tool, FILE* index);

  // The droplet called name, or null. With loadIfNeeded non-zero an available
  // droplet is loaded first (null when that fails); a failed one is returned
  // as it is. The record stays valid for the calling thread until its next
  // lookup (see above).
  ToolInfo* GetToolByName(const char* name, int loadIfNeeded);
  // The droplet of the file fileName (never loads), or null.
  ToolInfo* GetToolByFileName(const char* fileName);

  // Locks a droplet for a call: null for null. Returns the record locked AND
  // loaded (its descriptor stays valid until UnlockTool), or null when it
  // cannot be used (its init failed, it cannot be loaded, or it was removed
  // and nothing replaced it). A droplet that expired while the caller waited
  // is loaded again; one that was removed and replaced (reload, live update)
  // is looked up again by name. USE THE RETURNED RECORD from here on, and
  // unlock that one.
  ToolInfo* LockTool(ToolInfo* tool);
  // Unlocks a record LockTool returned; nothing for null.
  void UnlockTool(ToolInfo* tool);

  // Loads an available droplet ("Loaded on demand '%s'"), moving its pending
  // services to the loaded tables. Returns the record (also when it was
  // already loaded or has failed before), or null for null or when loading
  // fails. Loading a droplet from its own init is refused (null).
  ToolInfo* LoadToolOnDemand(ToolInfo* tool);
  // Loads the droplet that offers the pending service name (local non-zero:
  // a local service, else a remote one); the record or null.
  ToolInfo* LoadServiceOnDemand(const char* name, int local);

  // Removes a droplet: waits until no call holds it, unregisters its services
  // and names, runs its term function and closes it. The int has no effect.
  void RemoveTool(ToolInfo* tool, int unused);
  // The same for the record in slot (0..254); nothing for an empty slot.
  void RemoveToolByIndex(int slot, int unused);
  // Removes every droplet, slot 0 first.
  void UnloadTools();
  // Closes every idle loaded droplet whose lifetime (not -1) has passed since
  // its last use, logging "Unloaded %s (expired lifetime)". Its services go
  // back to the pending tables, so their next use loads it again. The term
  // function is not called.
  void CheckToolsLifetime();

  // The registration of a local (remote) service, or null for a null or
  // empty name, or when no droplet offers it. A pending service is loaded on
  // demand first. The entry is a copy owned by the calling thread, valid until
  // its next lookup; lock entry->tool (when not null) before calling.
  LocalServiceEntry* GetLocalService(const char* name);
  RemoteServiceEntry* GetRemoteService(const char* name);
  // Registers a service no droplet descriptor lists (owner null) under the
  // record's name, replacing an earlier registration of that name. The record
  // must stay valid while registered. Null records (or names) are ignored.
  void AddLocalService(LocalService* service);
  void AddRemoteService(RemoteService* service);

  // Serialises the management operations (start-up loading, reload, live
  // update, unload-all): taken by Proxy around each of them. Recursive, since
  // a reload includes an unload-all and a start-up load.
  std::recursive_mutex& AdminMutex() { return adminMutex_; }

  // Number of registered droplets with the given status (for the start-up
  // summary and tests).
  int CountTools(int status);
  // The file names of the registered droplets.
  std::vector<std::string> GetFileNames();

 private:
  std::shared_ptr<ToolInfo> FindByName(const char* name);
  // The registration of name in loaded (copied into copy, which the caller's
  // thread owns), loading the droplet of a pending one first.
  template <typename Entry>
  Entry* FindService(HashTable& loaded, const char* name, int local, Entry& copy);
  std::vector<std::shared_ptr<ToolInfo>> AllTools();
  void RemoveRecord(const std::shared_ptr<ToolInfo>& tool);
  // Registry work; the caller holds registryMutex_.
  const char* Intern(const char* name);
  void RegisterLoadedServices(ToolInfo* tool);
  void RegisterPendingNames(ToolInfo* tool, const std::string& line, bool local);
  void UnregisterServices(ToolInfo* tool);
  void MoveServicesToLoaded(ToolInfo* tool);
  void MoveServicesToPending(ToolInfo* tool);
  void ForgetRecord(ToolInfo* tool);
  // Closes an idle, expired droplet; the caller has exclusive access.
  void Expire(ToolInfo* tool);

  // Guards the slots, the overflow list, the tables and the name store.
  std::mutex registryMutex_;
  std::shared_ptr<ToolInfo> slots_[kNumToolSlots];
  // Records beyond the 255 slots: still found by name, unloaded and expired
  // like the rest.
  std::vector<std::shared_ptr<ToolInfo>> overflow_;
  HashTable loadedLocal_;
  HashTable pendingLocal_;
  HashTable loadedRemote_;
  HashTable pendingRemote_;
  HashTable byName_;
  HashTable byFileName_;
  // Service names the tables use as keys; each distinct name is kept once,
  // for the life of the manager.
  std::set<std::string> serviceNames_;
  std::recursive_mutex adminMutex_;
};
