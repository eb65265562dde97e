// The droplet manager and its records (see ToolMgr.h).
//
// Two kinds of lock, never held across a call into droplet code at once:
// the registry mutex guards the tables and is held only for table work; the
// per-record gate/state mutexes count users and grant exclusive access. A
// load holds a use of its record (so no removal or expiry can close it
// underneath) and the record's load mutex (so two threads never load the same
// droplet), but no manager-wide lock: an init that calls a service of another
// droplet that is being removed waits for that removal alone. Management
// operations (reload, update, unload-all, expiry) run one at a time under the
// admin mutex, so exclusive accesses never nest across records.
#include "ToolMgr.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "DropletIndex.h"
#include "Proxy.h"
#include "ProxyInternal.h"
#include "ProxyUtils.h"

namespace {

// The record the calling thread's latest lookup returned: kept alive until
// the thread's next lookup, so the raw pointer it was given stays usable.
thread_local std::shared_ptr<ToolInfo> t_lookupPin;
// The copies GetLocalService and GetRemoteService hand out.
thread_local LocalServiceEntry t_localEntry;
thread_local RemoteServiceEntry t_remoteEntry;

// The records the calling thread holds a use of, with how many uses each: a
// droplet may call a service that leads back into itself (the SNMP core's
// endpoint factory builds an endpoint whose constructor calls the core's own
// start-up service). Such a nested Lock must not queue behind a removal that
// is waiting for this very thread's first use to end.
thread_local std::vector<std::pair<const ToolInfo*, int>> t_heldUses;

std::pair<const ToolInfo*, int>* HeldUse(const ToolInfo* tool) {
  for (auto& held : t_heldUses) {
    if (held.first == tool) return &held;
  }
  return nullptr;
}

// How often LockTool goes round when the droplet expires or is replaced
// while the caller waits.
constexpr int kLockAttempts = 3;

void DeleteLocalEntry(void* value) { delete static_cast<LocalServiceEntry*>(value); }
void DeleteRemoteEntry(void* value) { delete static_cast<RemoteServiceEntry*>(value); }

// Calls f(name) for every named record of a null-terminated service table.
template <typename Service, typename F>
void ForEachService(Service* table, F f) {
  for (Service* s = table; s != nullptr && s->name != nullptr; ++s) f(s);
}

}  // namespace

// ============================================================ ToolInfo

ToolInfo::ToolInfo(const char* name, const char* fileName, unsigned long fileId, int status,
                   DropletDescriptor* descriptor, void* handle)
    : name_(name != nullptr ? name : ""),
      fileName_(fileName != nullptr ? fileName : ""),
      fileId_(fileId),
      status_(status),
      descriptor_(descriptor),
      handle_(handle) {}

// The module was closed when the record was removed; only memory is left.
ToolInfo::~ToolInfo() = default;

ToolInfo* ToolInfo::Lock() {
  if (auto* held = HeldUse(this)) {
    // This thread's use keeps the use count above zero, so no exclusive
    // access can have been granted: only the state needs guarding.
    std::lock_guard<std::mutex> state(stateMutex_);
    if (removed_) return nullptr;
    ++useCount_;
    ++held->second;
    lastAccess_ = time(nullptr);
    return this;
  }
  std::lock_guard<std::mutex> gate(gateMutex_);
  std::lock_guard<std::mutex> state(stateMutex_);
  if (exclusive_ || removed_) return nullptr;
  ++useCount_;
  t_heldUses.emplace_back(this, 1);
  lastAccess_ = time(nullptr);
  return this;
}

void ToolInfo::Unlock() {
  if (auto* held = HeldUse(this); held != nullptr && --held->second == 0) {
    std::erase_if(t_heldUses, [this](const auto& h) { return h.first == this; });
  }
  std::lock_guard<std::mutex> state(stateMutex_);
  if (useCount_ > 0) --useCount_;
  if (useCount_ == 0) idle_.notify_all();
}

void ToolInfo::GetExclusiveAccess() {
  gateMutex_.lock();
  std::unique_lock<std::mutex> state(stateMutex_);
  idle_.wait(state, [this] { return useCount_ == 0; });
  exclusive_ = true;
}

bool ToolInfo::TryExclusiveAccess() {
  if (!gateMutex_.try_lock()) return false;
  std::lock_guard<std::mutex> state(stateMutex_);
  if (useCount_ != 0) {
    gateMutex_.unlock();
    return false;
  }
  exclusive_ = true;
  return true;
}

void ToolInfo::ReleaseExclusiveAccess() {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    exclusive_ = false;
  }
  gateMutex_.unlock();
}

short ToolInfo::GetUseCount() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return useCount_;
}

time_t ToolInfo::GetLastAccess() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return lastAccess_;
}

bool ToolInfo::IsRemoved() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return removed_;
}

void ToolInfo::SetLoaded(DropletDescriptor* descriptor, void* handle, unsigned long fileId) {
  handle_ = handle;
  fileId_ = fileId;
  descriptor_.store(descriptor);
  status_.store(kToolLoaded);
}

void ToolInfo::CloseModule(bool callTerm) {
  DropletDescriptor* descriptor = descriptor_.load();
  if (descriptor == nullptr || status_.load() != kToolLoaded) return;
  if (callTerm && descriptor->term != nullptr) descriptor->term();
  status_.store(kToolAvailable);
  descriptor_.store(nullptr);
  int rc = handle_ != nullptr ? dlclose(handle_) : 0;
  if (rc != 0) ProxyLogF("Unload returned %d [errno=%d] for droplet '%s'", rc, errno, name_.c_str());
  handle_ = nullptr;
}

// ============================================================ ToolMgr: set-up

ToolMgr::ToolMgr()
    : loadedLocal_(kTableSize, 1, DeleteLocalEntry),
      pendingLocal_(kTableSize, 0),
      loadedRemote_(kTableSize, 1, DeleteRemoteEntry),
      pendingRemote_(kTableSize, 0),
      byName_(kTableSize, 2),
      byFileName_(kTableSize, 2) {}

ToolMgr::~ToolMgr() { UnloadTools(); }

const char* ToolMgr::Intern(const char* name) { return serviceNames_.insert(name).first->c_str(); }

std::vector<std::shared_ptr<ToolInfo>> ToolMgr::AllTools() {
  std::lock_guard<std::mutex> lock(registryMutex_);
  std::vector<std::shared_ptr<ToolInfo>> all;
  for (const auto& tool : slots_) {
    if (tool) all.push_back(tool);
  }
  all.insert(all.end(), overflow_.begin(), overflow_.end());
  return all;
}

int ToolMgr::CountTools(int status) {
  int n = 0;
  for (const auto& tool : AllTools()) {
    if (tool->GetStatus() == status) ++n;
  }
  return n;
}

std::vector<std::string> ToolMgr::GetFileNames() {
  std::vector<std::string> names;
  for (const auto& tool : AllTools()) names.push_back(tool->GetFileName());
  return names;
}

// ============================================================ registration

void ToolMgr::AddTool(ToolInfo* raw, FILE* index) {
  if (raw == nullptr) return;
  std::shared_ptr<ToolInfo> tool(raw);
  std::string localLine;
  std::string remoteLine;
  if (index != nullptr) {
    ReadIndexLine(index, localLine);
    ReadIndexLine(index, remoteLine);
  }
  std::lock_guard<std::mutex> lock(registryMutex_);
  bool placed = false;
  for (auto& slot : slots_) {
    if (!slot) {
      slot = tool;
      placed = true;
      break;
    }
  }
  if (!placed) overflow_.push_back(tool);
  if (tool->GetStatus() == kToolLoaded) {
    RegisterLoadedServices(raw);
  } else if (tool->GetStatus() == kToolAvailable) {
    RegisterPendingNames(raw, localLine, true);
    RegisterPendingNames(raw, remoteLine, false);
  }
  // A later droplet of the same name (or file) takes the name over.
  byName_.RemoveEntry(raw->GetName());
  byName_.AddEntry(_strdup(raw->GetName()), raw);
  byFileName_.RemoveEntry(raw->GetFileName());
  byFileName_.AddEntry(_strdup(raw->GetFileName()), raw);
}

void ToolMgr::RegisterLoadedServices(ToolInfo* tool) {
  DropletDescriptor* d = tool->GetDescriptor();
  if (d == nullptr) return;
  ForEachService(d->localServices, [&](LocalService* s) {
    const char* key = Intern(s->name);
    loadedLocal_.AddEntry(const_cast<char*>(key), new LocalServiceEntry{tool, s});
    tool->localNames_.push_back(key);
  });
  ForEachService(d->remoteServices, [&](RemoteService* s) {
    const char* key = Intern(s->name);
    loadedRemote_.AddEntry(const_cast<char*>(key), new RemoteServiceEntry{tool, s});
    tool->remoteNames_.push_back(key);
  });
}

void ToolMgr::RegisterPendingNames(ToolInfo* tool, const std::string& line, bool local) {
  HashTable& pending = local ? pendingLocal_ : pendingRemote_;
  std::vector<const char*>& names = local ? tool->localNames_ : tool->remoteNames_;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) {
      const char* key = Intern(line.substr(start, end - start).c_str());
      pending.AddEntry(const_cast<char*>(key), tool);
      names.push_back(key);
    }
    start = end + 1;
  }
}

void ToolMgr::UnregisterServices(ToolInfo* tool) {
  auto removeOwned = [tool](HashTable& loaded, HashTable& pending, const std::vector<const char*>& names,
                            auto ownerOf) {
    for (const char* name : names) {
      if (void* entry = loaded.RetrieveEntry(name); entry != nullptr && ownerOf(entry) == tool) loaded.RemoveEntry(name);
      if (pending.RetrieveEntry(name) == tool) pending.RemoveEntry(name);
    }
  };
  removeOwned(loadedLocal_, pendingLocal_, tool->localNames_,
              [](void* e) { return static_cast<LocalServiceEntry*>(e)->tool; });
  removeOwned(loadedRemote_, pendingRemote_, tool->remoteNames_,
              [](void* e) { return static_cast<RemoteServiceEntry*>(e)->tool; });
  tool->localNames_.clear();
  tool->remoteNames_.clear();
}

void ToolMgr::MoveServicesToLoaded(ToolInfo* tool) {
  UnregisterServices(tool);
  RegisterLoadedServices(tool);
}

void ToolMgr::MoveServicesToPending(ToolInfo* tool) {
  std::vector<const char*> local = tool->localNames_;
  std::vector<const char*> remote = tool->remoteNames_;
  UnregisterServices(tool);
  for (const char* name : local) pendingLocal_.AddEntry(const_cast<char*>(name), tool);
  for (const char* name : remote) pendingRemote_.AddEntry(const_cast<char*>(name), tool);
  tool->localNames_ = std::move(local);
  tool->remoteNames_ = std::move(remote);
}

void ToolMgr::AddLocalService(LocalService* service) {
  if (service == nullptr || service->name == nullptr) return;
  std::lock_guard<std::mutex> lock(registryMutex_);
  loadedLocal_.AddEntry(const_cast<char*>(Intern(service->name)), new LocalServiceEntry{nullptr, service});
}

void ToolMgr::AddRemoteService(RemoteService* service) {
  if (service == nullptr || service->name == nullptr) return;
  std::lock_guard<std::mutex> lock(registryMutex_);
  loadedRemote_.AddEntry(const_cast<char*>(Intern(service->name)), new RemoteServiceEntry{nullptr, service});
}

// ============================================================ lookups

std::shared_ptr<ToolInfo> ToolMgr::FindByName(const char* name) {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto* tool = static_cast<ToolInfo*>(byName_.RetrieveEntry(name));
  return tool != nullptr ? tool->shared_from_this() : nullptr;
}

ToolInfo* ToolMgr::GetToolByName(const char* name, int loadIfNeeded) {
  std::shared_ptr<ToolInfo> tool = FindByName(name);
  t_lookupPin = tool;
  if (!tool) return nullptr;
  if (loadIfNeeded != 0 && tool->GetStatus() != kToolLoaded) return LoadToolOnDemand(tool.get());
  return tool.get();
}

ToolInfo* ToolMgr::GetToolByFileName(const char* fileName) {
  std::shared_ptr<ToolInfo> tool;
  if (fileName != nullptr) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    auto* raw = static_cast<ToolInfo*>(byFileName_.RetrieveEntry(fileName));
    if (raw != nullptr) tool = raw->shared_from_this();
  }
  t_lookupPin = tool;
  return tool.get();
}

ToolInfo* ToolMgr::LoadServiceOnDemand(const char* name, int local) {
  std::shared_ptr<ToolInfo> tool;
  if (name != nullptr) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    auto* raw = static_cast<ToolInfo*>((local != 0 ? pendingLocal_ : pendingRemote_).RetrieveEntry(name));
    if (raw != nullptr) tool = raw->shared_from_this();
  }
  t_lookupPin = tool;
  return tool ? LoadToolOnDemand(tool.get()) : nullptr;
}

template <typename Entry>
Entry* ToolMgr::FindService(HashTable& loaded, const char* name, int local, Entry& copy) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  for (int round = 0; round < 2; ++round) {
    {
      std::lock_guard<std::mutex> lock(registryMutex_);
      if (auto* entry = static_cast<Entry*>(loaded.RetrieveEntry(name))) {
        t_lookupPin = entry->tool != nullptr ? entry->tool->shared_from_this() : nullptr;
        copy = *entry;
        return &copy;
      }
    }
    if (round == 0 && LoadServiceOnDemand(name, local) == nullptr) return nullptr;
  }
  return nullptr;
}

LocalServiceEntry* ToolMgr::GetLocalService(const char* name) {
  return FindService(loadedLocal_, name, 1, t_localEntry);
}

RemoteServiceEntry* ToolMgr::GetRemoteService(const char* name) {
  return FindService(loadedRemote_, name, 0, t_remoteEntry);
}

// ============================================================ use

ToolInfo* ToolMgr::LockTool(ToolInfo* tool) {
  for (int attempt = 0; tool != nullptr && attempt < kLockAttempts; ++attempt) {
    if (tool->Lock() == nullptr) {
      // Removed while we waited: its replacement, if one is registered.
      std::string name = tool->GetName();
      tool = GetToolByName(name.c_str(), 1);
      continue;
    }
    if (tool->GetStatus() == kToolLoaded) return tool;
    // Expired (or never loaded): load it, then lock again.
    tool->Unlock();
    if (LoadToolOnDemand(tool) == nullptr || tool->GetStatus() == kToolInitFailed) return nullptr;
  }
  return nullptr;
}

void ToolMgr::UnlockTool(ToolInfo* tool) {
  if (tool != nullptr) tool->Unlock();
}

ToolInfo* ToolMgr::LoadToolOnDemand(ToolInfo* tool) {
  if (tool == nullptr) return nullptr;
  if (tool->GetStatus() != kToolAvailable) {
    // A load in progress marks the droplet loaded before its services are
    // registered: wait for it, so that a concurrent first caller finds them.
    if (tool->loadingThread_.load() != std::this_thread::get_id()) {
      std::lock_guard<std::mutex> wait(tool->loadMutex_);
    }
    return tool;
  }
  if (tool->loadingThread_.load() == std::this_thread::get_id()) return nullptr;  // from its own init
  // A use keeps removal and expiry away while the droplet loads.
  if (tool->Lock() == nullptr) return nullptr;
  ToolInfo* result = tool;
  {
    std::lock_guard<std::mutex> load(tool->loadMutex_);
    if (tool->GetStatus() == kToolAvailable) {
      Proxy* proxy = GetProxy();
      tool->loadingThread_.store(std::this_thread::get_id());
      int rc = proxy != nullptr ? proxy->LoadTool(tool) : -1;
      tool->loadingThread_.store(std::thread::id());
      if (rc == 0) {
        std::lock_guard<std::mutex> lock(registryMutex_);
        MoveServicesToLoaded(tool);
      } else {
        result = nullptr;
      }
    }
  }
  tool->Unlock();
  return result;
}

// ============================================================ removal and expiry

void ToolMgr::ForgetRecord(ToolInfo* tool) {
  UnregisterServices(tool);
  if (byName_.RetrieveEntry(tool->GetName()) == tool) byName_.RemoveEntry(tool->GetName());
  if (byFileName_.RetrieveEntry(tool->GetFileName()) == tool) byFileName_.RemoveEntry(tool->GetFileName());
  for (auto& slot : slots_) {
    if (slot.get() == tool) slot.reset();
  }
  std::erase_if(overflow_, [tool](const std::shared_ptr<ToolInfo>& t) { return t.get() == tool; });
}

void ToolMgr::RemoveRecord(const std::shared_ptr<ToolInfo>& tool) {
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    if (tool->removing_) return;
    tool->removing_ = true;
  }
  tool->GetExclusiveAccess();
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    ForgetRecord(tool.get());
  }
  tool->CloseModule(true);
  {
    std::lock_guard<std::mutex> state(tool->stateMutex_);
    tool->removed_ = true;
  }
  tool->ReleaseExclusiveAccess();
}

void ToolMgr::RemoveTool(ToolInfo* tool, int) {
  if (tool == nullptr) return;
  std::shared_ptr<ToolInfo> keep = tool->shared_from_this();
  RemoveRecord(keep);
}

void ToolMgr::RemoveToolByIndex(int slot, int) {
  if (slot < 0 || slot >= kNumToolSlots) return;
  std::shared_ptr<ToolInfo> tool;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    tool = slots_[slot];
  }
  if (tool) RemoveRecord(tool);
}

void ToolMgr::UnloadTools() {
  std::lock_guard<std::recursive_mutex> admin(adminMutex_);
  for (const auto& tool : AllTools()) RemoveRecord(tool);
}

void ToolMgr::Expire(ToolInfo* tool) {
  DropletDescriptor* d = tool->GetDescriptor();
  if (tool->GetStatus() != kToolLoaded || d == nullptr || d->lifetime == -1) return;
  if (time(nullptr) <= tool->GetLastAccess() + d->lifetime) return;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    MoveServicesToPending(tool);
  }
  tool->CloseModule(false);
  ProxyLogF("Unloaded %s (expired lifetime)", tool->GetName());
}

void ToolMgr::CheckToolsLifetime() {
  std::lock_guard<std::recursive_mutex> admin(adminMutex_);
  for (const auto& tool : AllTools()) {
    if (tool->GetStatus() != kToolLoaded) continue;
    // A droplet someone uses or waits for is not idle: no need to wait for it.
    if (!tool->TryExclusiveAccess()) continue;
    Expire(tool.get());
    tool->ReleaseExclusiveAccess();
  }
}
