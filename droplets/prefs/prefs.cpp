// Droplet "ProxyPrefs": reads a user's preference file (cfg/users/<user>.cfg)
// and hands each section to the local service "Read" + section name of the
// droplet that understands it; sections without a reader are skipped.
// One lock covers all of "ReadUserPrefFile", the readers' work included: each
// file is read once, and a caller that comes meanwhile waits, so the readers'
// records are complete before any caller returns. A user without a file gets
// "default" (one warning per user), whose file is not read again for him.
// Readers must not call "ReadUserPrefFile" themselves.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "DropletApi.h"
#include "PrefsSupport.h"
#include "Proxy.h"

namespace {

constexpr unsigned kUserStoreBuckets = 16;
constexpr char kKeysOwned = 2;

struct PrefsStores {
  HashTable loadedUsers{kUserStoreBuckets, kKeysOwned};
  HashTable warnedUsers{kUserStoreBuckets, kKeysOwned};
  std::mutex mutex;
};

std::unique_ptr<PrefsStores> g_stores;
// The value of every store entry: only the keys matter.
char g_present = 1;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using PrefFile = std::unique_ptr<FILE, FileCloser>;

bool Knows(const HashTable& store, const std::string& user) { return store.RetrieveEntry(user.c_str()) != nullptr; }

void Remember(HashTable& store, const std::string& user) {
  if (!Knows(store, user)) store.AddEntry(_strdup(user.c_str()), &g_present);
}

// The user's preference file opened for binary reading, or null when there is
// none. A name holding the path divider would reach outside cfg/users: such a
// user has no file.
PrefFile OpenPrefFile(const std::string& user) {
  if (user.find(fileDividerChar) != std::string::npos) return nullptr;
  std::string path = std::string(localDirString) + "cfg" + fileDividerChar + "users" + fileDividerChar + user + ".cfg";
  return PrefFile(std::fopen(path.c_str(), "rb"));
}

// Writes "default" over the caller's text. A text shorter than that may sit in
// a buffer too small for it and is left alone.
void SwitchCallerToDefault(char* text) {
  if (text != nullptr && std::strlen(text) >= std::strlen(kDefaultUser))
    std::memcpy(text, kDefaultUser, sizeof kDefaultUser);
}

// Hands every section of the file to its reader. A reader leaves the file at
// the next section header; lines of a section nobody read are skipped here.
void DispatchSections(FILE* file, const std::string& user) {
  std::string line;
  std::string name;
  while (ReadPrefLine(file, line)) {
    if (!SectionName(line, name)) continue;
    SectionReaderRecord record{user.c_str(), file};
    std::string service = "Read" + name;
    GetProxy()->CallLocalService(service.c_str(), &record, nullptr);
  }
}

// Reads the file of the user that input names (see the file comment). 0 once
// the user (or "default" in its place) is loaded; -1 when neither has a file.
// The caller's text becomes "default" when the user has no file.
int ReadUserPrefFile(void* input, void* /*output*/) try {
  if (!g_stores) return -1;
  char* callerText = static_cast<char*>(input);
  std::string user = DeriveUserName(callerText);
  std::lock_guard<std::mutex> lock(g_stores->mutex);
  if (Knows(g_stores->loadedUsers, user)) return 0;
  PrefFile file = OpenPrefFile(user);
  if (!file && user != kDefaultUser) {
    if (!Knows(g_stores->warnedUsers, user)) {
      Remember(g_stores->warnedUsers, user);
      LogPrefMessage("Unable to locate config. file for %s. Default conf. is used.", user.c_str());
    }
    user = kDefaultUser;
    SwitchCallerToDefault(callerText);
    if (Knows(g_stores->loadedUsers, user)) return 0;
    file = OpenPrefFile(user);
  }
  if (!file) {
    LogPrefMessage("Unable to located config. file for user %s.", user.c_str());
    return -1;
  }
  DispatchSections(file.get(), user);
  file.reset();
  Remember(g_stores->loadedUsers, user);
  return 0;
} catch (...) {
  return -1;
}

int Init() try {
  g_stores = std::make_unique<PrefsStores>();
  return 0;
} catch (...) {
  return -1;
}

int Term() {
  g_stores.reset();
  return 0;
}

LocalService localServices[] = {
    {ReadUserPrefFile, "ReadUserPrefFile", "Reads the preference file for a certain user", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion,  // version
    1,                // loaded on demand
    -1,               // lifetime: never unloaded when idle
    "ProxyPrefs",     // name
    "Empty Field",    // description
    Init,             // init
    Term,             // term
    nullptr,          // no URL handler
    localServices,    // local services
    nullptr,          // remote services
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
