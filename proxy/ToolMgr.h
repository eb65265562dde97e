// ToolMgr: the droplet manager embedded in the server object.
//
// This is the skeleton the server needs to start and stop: it counts what it
// holds and unloads it. The droplet records (ToolInfo), the service tables,
// loading on demand, locking and lifetime expiry are added together with the
// droplet loader; until then the manager holds no droplets.
#pragma once

class ToolMgr {
 public:
  ToolMgr();
  ~ToolMgr();
  ToolMgr(const ToolMgr&) = delete;
  ToolMgr& operator=(const ToolMgr&) = delete;

  // Removes every droplet. Placeholder: the manager holds none yet.
  void UnloadTools();
  int NumLoaded() const { return numLoaded_; }
  int NumAvailable() const { return numAvailable_; }

 private:
  int numLoaded_ = 0;
  int numAvailable_ = 0;
};
