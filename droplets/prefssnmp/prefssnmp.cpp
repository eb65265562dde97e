// Droplet "ProxyPrefsSNMP": each user's SNMP discovery roots, read from the
// section [SNMPDiscovery] and handed to the discovery pages by "GetSNMPRoots".
// A line not beginning with a digit names the next network; a digit line that
// ends in '*' once cut after its first '*' adds that prefix without the '*'
// ("9.4.*" adds "9.4."); other digit lines are ignored. At most 32 networks of
// 32 subnets. As in the HTML store, a stored record never changes: a section
// is read into a new record that replaces the user's current one, and replaced
// records live until the droplet is unloaded.
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DropletApi.h"
#include "PrefsSnmp.h"
#include "PrefsSupport.h"
#include "Proxy.h"

namespace {

constexpr unsigned kUserStoreBuckets = 24;
constexpr char kKeysOwned = 2;

// One user's networks; all empty at creation.
struct DiscoveryRecord {
  AddrEntry roots[kMaxDiscoveryRoots];
};

struct DiscoveryStore {
  HashTable users{kUserStoreBuckets, kKeysOwned};          // user -> current record
  std::vector<std::unique_ptr<DiscoveryRecord>> records;  // every record made
  std::mutex mutex;
};

std::unique_ptr<DiscoveryStore> g_store;

// The line without its line end ("\n" or "\r\n") and without what follows its
// first '*'.
std::string DiscoveryText(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t star = line.find('*');
  if (star != std::string::npos) line.resize(star + 1);
  return line;
}

// Fills a record from the lines of one section.
class DiscoveryReader {
 public:
  explicit DiscoveryReader(DiscoveryRecord& record) : record_(record) {}

  void Take(const std::string& rawLine) {
    std::string text = DiscoveryText(rawLine);
    if (text.empty()) return;
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
      StartNetwork(text);
    } else if (text.back() == '*') {
      text.pop_back();
      AddSubnet(text);
    }
  }

  // True when networks or subnets beyond the limits were left out.
  bool Overflowed() const { return overflowed_; }

 private:
  void StartNetwork(const std::string& name) {
    if (current_ + 1 >= kMaxDiscoveryRoots) {
      // The 33rd network and its subnets are left out.
      current_ = kMaxDiscoveryRoots;
      overflowed_ = true;
      return;
    }
    record_.roots[++current_].SetNetName(name.c_str());
  }

  void AddSubnet(const std::string& prefix) {
    if (current_ < 0) return;  // no network named yet
    if (current_ >= kMaxDiscoveryRoots || record_.roots[current_].AddSubnet(prefix.c_str()) != 0) overflowed_ = true;
  }

  DiscoveryRecord& record_;
  int current_ = -1;
  bool overflowed_ = false;
};

void StoreRecord(const char* user, std::unique_ptr<DiscoveryRecord> fresh) {
  std::lock_guard<std::mutex> lock(g_store->mutex);
  bool known = g_store->users.RetrieveEntry(user) != nullptr;
  // Replacing keeps the stored key; a new user gets a key of its own.
  g_store->users.AddEntry(known ? const_cast<char*>(user) : _strdup(user), fresh.get());
  g_store->records.push_back(std::move(fresh));
}

int ReadSNMPDiscovery(void* input, void* /*output*/) try {
  auto* section = static_cast<SectionReaderRecord*>(input);
  if (g_store == nullptr || section == nullptr || section->user == nullptr || section->file == nullptr) return -1;
  auto fresh = std::make_unique<DiscoveryRecord>();
  DiscoveryReader reader(*fresh);
  ReadSectionLines(section->file, [&reader](const std::string& line) { reader.Take(line); });
  if (reader.Overflowed())
    LogPrefMessage("SNMP discovery roots of user %s: only %d networks of %d subnets are kept.", section->user,
                   kMaxDiscoveryRoots, kMaxSubnetsPerNet);
  StoreRecord(section->user, std::move(fresh));
  return 0;
} catch (...) {
  return -1;
}

int GetSNMPRoots(void* input, void* /*output*/) try {
  auto* request = static_cast<RootsRequestRecord*>(input);
  if (g_store == nullptr || request == nullptr) return -1;
  std::string user = ResolvePrefUser(request->profile);
  std::lock_guard<std::mutex> lock(g_store->mutex);
  auto* record = static_cast<DiscoveryRecord*>(g_store->users.RetrieveEntry(user.c_str()));
  request->roots = record != nullptr ? record->roots : nullptr;
  request->error = record != nullptr ? 0 : -1;
  return request->error;
} catch (...) {
  return -1;
}

int Init() try {
  g_store = std::make_unique<DiscoveryStore>();
  return 0;
} catch (...) {
  return -1;
}

int Term() {
  g_store.reset();
  return 0;
}

LocalService localServices[] = {
    {ReadSNMPDiscovery, "ReadSNMPDiscovery",
     "Returns the SNMP root discovery confgi. information for a given user", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {GetSNMPRoots, "GetSNMPRoots", "Returns the SNMP roots for SNMP root discovery for a given user",
     "void* - Not used", "void** - Not used", "int - It is always 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion,   // version
    1,                 // loaded on demand
    -1,                // lifetime: never unloaded when idle
    "ProxyPrefsSNMP",  // name
    "Empty Field",     // description
    Init,              // init
    Term,              // term
    nullptr,           // no URL handler
    localServices,     // local services
    nullptr,           // remote services
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
