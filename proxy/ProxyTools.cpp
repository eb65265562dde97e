// The server's side of droplet management and access control.
//
// PLACEHOLDER until the droplet loader and access control exist: start-up
// brings Droplets/index up to date (the header; records come with the loader)
// and reads it; a reload unloads and loads again; the live update only checks
// the index; the password files are not read and the server runs unprotected.
#include <cstdio>
#include <cstring>
#include <string>

#include "Proxy.h"
#include "ProxyInternal.h"

namespace {

const char kDropletDirectory[] = "Droplets";
constexpr int kIndexLineSize = 512;

// Skips the header of an index file: every line starting with '#', then the
// one line (empty) after them.
void SkipIndexHeader(FILE* index) {
  char line[kIndexLineSize];
  while (std::fgets(line, sizeof line, index) != nullptr) {
    if (line[0] != '#') return;
    // A header line longer than the buffer continues on the next read.
    while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, index) != nullptr) {
    }
  }
}

}  // namespace

int Proxy::LoadTools() {
  LogMsg("Loading droplets...");
  int rc = personality_.CreateToolIdx(kDropletDirectory);
  if (rc < 0) return rc;
  std::string path = std::string(localDirString) + kDropletDirectory + fileDividerChar + "index";
  FILE* index = std::fopen(path.c_str(), "r");
  if (index == nullptr) return -1;
  SkipIndexHeader(index);
  // PLACEHOLDER: the records that follow are registered by the droplet loader.
  std::fclose(index);
  ProxyLogF("Loading completed [%d loaded - %d available]", toolMgr_.NumLoaded(), toolMgr_.NumAvailable());
  return 0;
}

int Proxy::UpdateTools() {
  int rc = personality_.CreateToolIdx(kDropletDirectory);
  return rc < 0 ? rc : 0;  // PLACEHOLDER: new and changed droplets are registered by the loader
}

void Proxy::ReloadTools() {
  UnloadTools();
  if (LoadTools() != 0) LogMsg("Problems loading external tools.");
}

void Proxy::UnloadTools() { toolMgr_.UnloadTools(); }

void Proxy::ReadPasswordFile() {
  // PLACEHOLDER: "passwd" and "urlProtection" are read with access control.
  passwordTable_ = std::make_unique<HashTable>(256, 3);
  securityEntryCount_ = 0;
  LogMsg("WARNING: Security disabled.");
}
