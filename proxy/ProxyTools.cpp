// The server's side of droplet management: start-up loading from
// Droplets/index, loading on first use, the live update run by the directory
// watcher, reload (SIGHUP) and unload-all.
//
// Every management operation runs under the droplet manager's admin mutex, so
// a SIGHUP reload and a live update never interleave. A live update registers
// new and changed droplets, initialises those that ask for start-up loading
// (as at start-up), removes droplets whose file has gone, skips (rather than
// stops at) a droplet that cannot be loaded, and expires idle droplets on
// every pass, changed directory or not.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "DropletIndex.h"
#include "Proxy.h"
#include "ProxyInternal.h"

namespace {

// What opening a droplet file yielded: a loaded droplet (descriptor and
// handle), or status available (nothing open) / failed.
struct OpenedDroplet {
  int status = kToolAvailable;
  DropletDescriptor* descriptor = nullptr;
  void* handle = nullptr;
};

// Opens the file and checks its descriptor: 0 with the open module, or -1
// after logging (with failureName in the messages of the load and entry point)
// and closing whatever was opened.
int OpenDropletFile(Personality& personality, const char* fileName, const char* failureName, OpenedDroplet& out) {
  if (personality.LoadModule(fileName, &out.handle) != 0) {
    ProxyLogF("Unable to load '%s'", failureName);
    return -1;
  }
  void* entry = nullptr;
  if (personality.GetModuleEntryPoint(out.handle, &entry) != 0) {
    ProxyLogF("Unable to query entry point for '%s'", failureName);
    personality.UnloadModule(out.handle);
    out.handle = nullptr;
    return -1;
  }
  out.descriptor = reinterpret_cast<DropletEntryProc>(entry)();
  if (out.descriptor == nullptr || out.descriptor->version != kDropletVersion) {
    if (out.descriptor != nullptr)
      ProxyLogF("Unable to load '%s': bad version [%.3hd]", out.descriptor->name ? out.descriptor->name : "",
                out.descriptor->version);
    personality.UnloadModule(out.handle);
    out = OpenedDroplet{};
    return -1;
  }
  return 0;
}

// Runs the init of an open droplet: loaded (0) on success; failed (-1, status
// 2, module closed) when init refuses.
int InitDroplet(Personality& personality, OpenedDroplet& d) {
  if (d.descriptor->init == nullptr || d.descriptor->init() == 0) {
    d.status = kToolLoaded;
    return 0;
  }
  ProxyLogF("Unable to load '%s': initializ. failed.", d.descriptor->name ? d.descriptor->name : "");
  personality.UnloadModule(d.handle);
  d = OpenedDroplet{};
  d.status = kToolInitFailed;
  return -1;
}

// A droplet the index lists for start-up loading: loaded and initialised, or,
// without an init function, closed again and left available.
int OpenStartupDroplet(Personality& personality, const IndexRecordHead& head, OpenedDroplet& out) {
  if (OpenDropletFile(personality, head.fileName.c_str(), head.dropletName.c_str(), out) != 0) return -1;
  if (out.descriptor->init == nullptr) {
    personality.UnloadModule(out.handle);
    out = OpenedDroplet{};
    return 0;
  }
  return InitDroplet(personality, out);
}

bool AsksForStartup(const IndexRecordHead& head) { return !head.flag.empty() && head.flag[0] == '1'; }

// Removes the droplets whose file the index no longer lists (deleted, or no
// longer loadable).
void RemoveVanishedTools(ToolMgr& tools, const std::set<std::string>& listed) {
  for (const std::string& fileName : tools.GetFileNames()) {
    if (listed.count(fileName) != 0) continue;
    if (ToolInfo* tool = tools.GetToolByFileName(fileName.c_str())) {
      tools.RemoveTool(tool, 0);
      ProxyLogF("Removed droplet \"%s\"", fileName.c_str());
    }
  }
}

ToolInfo* NewRecord(const IndexRecordHead& head, const OpenedDroplet& d) {
  return new ToolInfo(head.dropletName.c_str(), head.fileName.c_str(), head.fileId, d.status, d.descriptor,
                      d.handle);
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) != nullptr ? path : ".";
}

}  // namespace

std::string DropletLoadProblem() {
  struct stat info{};
  if (stat(kDropletDirectory, &info) != 0 || !S_ISDIR(info.st_mode))
    return std::string("There is no ") + kDropletDirectory + " directory in the working directory " +
           WorkingDirectory() + ": start the proxy in its runtime directory.";
  return "The droplet index " + WorkingDirectory() + fileDividerChar + kDropletDirectory + fileDividerChar +
         "index cannot be read or written.";
}

int Proxy::LoadTools() {
  std::lock_guard<std::recursive_mutex> admin(toolMgr_.AdminMutex());
  LogMsg("Loading droplets...");
  int rc = personality_.CreateToolIdx(kDropletDirectory);
  if (rc < 0) return rc;
  FILE* index = std::fopen(DropletIndexPath().c_str(), "r");
  if (index == nullptr) return -1;
  SkipIndexHeader(index);
  bool anyFailed = false;
  IndexRecordHead head;
  while (ReadIndexRecordHead(index, head)) {
    OpenedDroplet d;
    if (AsksForStartup(head) && OpenStartupDroplet(personality_, head, d) != 0) {
      ProxyLogF("Unable to load droplet '%s'", head.dropletName.c_str());
      SkipIndexServiceLines(index);
      anyFailed = true;
      continue;
    }
    toolMgr_.AddTool(NewRecord(head, d), index);
  }
  std::fclose(index);
  if (anyFailed) personality_.CreateToolIdx(kDropletDirectory);
  int loaded = toolMgr_.CountTools(kToolLoaded);
  int available = toolMgr_.CountTools(kToolAvailable) + toolMgr_.CountTools(kToolInitFailed);
  ProxyLogF("Loading completed [%d loaded - %d available]", loaded, available);
  return 0;
}

int Proxy::LoadTool(ToolInfo* tool) {
  if (tool == nullptr) return -1;
  OpenedDroplet d;
  if (OpenDropletFile(personality_, tool->GetFileName(), tool->GetName(), d) != 0) return -1;
  if (InitDroplet(personality_, d) != 0) {
    tool->descriptor_.store(nullptr);
    tool->status_.store(kToolInitFailed);
    return -1;
  }
  ProxyLogF("Loaded on demand '%s'", tool->GetName());
  tool->SetLoaded(d.descriptor, d.handle, personality_.GetDropletModificationDate(tool->GetFileName()));
  return 0;
}

int Proxy::UpdateTools() {
  std::lock_guard<std::recursive_mutex> admin(toolMgr_.AdminMutex());
  int rc = personality_.CreateToolIdx(kDropletDirectory);
  if (rc < 0) return rc;
  if (rc == 0) {
    toolMgr_.CheckToolsLifetime();
    return 0;
  }
  FILE* index = std::fopen(DropletIndexPath().c_str(), "r");
  if (index == nullptr) return -1;
  SkipIndexHeader(index);
  std::set<std::string> listed;
  IndexRecordHead head;
  while (ReadIndexRecordHead(index, head)) {
    listed.insert(head.fileName);
    ToolInfo* known = toolMgr_.GetToolByFileName(head.fileName.c_str());
    if (known != nullptr && known->GetFileId() == head.fileId) {
      SkipIndexServiceLines(index);
      continue;
    }
    const char* message = "Loaded additional droplet";
    if (known != nullptr) {
      toolMgr_.RemoveTool(known, 0);
      message = "Found new version of tool";
    }
    OpenedDroplet d;
    if (AsksForStartup(head) && OpenStartupDroplet(personality_, head, d) != 0) {
      ProxyLogF("Unable to load droplet '%s'", head.dropletName.c_str());
      SkipIndexServiceLines(index);
      continue;
    }
    toolMgr_.AddTool(NewRecord(head, d), index);
    ProxyLogF("%s \"%s\"", message, head.fileName.c_str());
  }
  std::fclose(index);
  RemoveVanishedTools(toolMgr_, listed);
  toolMgr_.CheckToolsLifetime();
  return 0;
}

void Proxy::ReloadTools() {
  std::lock_guard<std::recursive_mutex> admin(toolMgr_.AdminMutex());
  UnloadTools();
  if (LoadTools() != 0) LogMsg("Problems loading external tools.");
}

void Proxy::UnloadTools() { toolMgr_.UnloadTools(); }

void Proxy::UnloadToolByName(const char* name, int) {
  if (ToolInfo* tool = toolMgr_.GetToolByName(name, 0)) toolMgr_.RemoveTool(tool, 0);
}

ToolInfo* Proxy::GetDroplet(const char* name) { return toolMgr_.GetToolByName(name, 1); }
