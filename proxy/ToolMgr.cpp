// Droplet manager skeleton (see ToolMgr.h): holds no droplets until the
// droplet loader fills it.
#include "ToolMgr.h"

ToolMgr::ToolMgr() = default;

ToolMgr::~ToolMgr() { UnloadTools(); }

void ToolMgr::UnloadTools() {
  // PLACEHOLDER: removes every ToolInfo once the manager keeps them.
  numLoaded_ = 0;
  numAvailable_ = 0;
}
