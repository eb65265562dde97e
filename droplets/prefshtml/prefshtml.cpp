// Droplet "ProxyPrefsHtml": each user's HTML header and footer, read from the
// sections [HTMLHeader] and [HTMLFooter] and handed to page droplets by
// "GetHTMLHeader" and "GetHTMLFooter".
// Pages send the texts while other threads may read a file, so a stored record
// never changes: a reader stores a new record in place of the old one, which
// is kept until the droplet is unloaded. Texts hold at most 2047 characters; a
// line that does not fit is left out with the rest of its section, so a text
// never ends inside a line.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DropletApi.h"
#include "PrefsHtml.h"
#include "PrefsSupport.h"
#include "Proxy.h"

namespace {

constexpr unsigned kUserStoreBuckets = 24;
constexpr char kKeysOwned = 2;

// One user's texts; both empty at creation.
struct HTMLPrefRecord {
  char header[kMaxHTMLPrefText + 1] = {};
  char footer[kMaxHTMLPrefText + 1] = {};
};

enum class HTMLPart { kHeader, kFooter };

struct HTMLStore {
  HashTable users{kUserStoreBuckets, kKeysOwned};  // user -> current record
  std::vector<std::unique_ptr<HTMLPrefRecord>> records;  // every record made
  std::mutex mutex;
};

std::unique_ptr<HTMLStore> g_store;

const char* PartName(HTMLPart part) { return part == HTMLPart::kHeader ? "header" : "footer"; }

char* PartText(HTMLPrefRecord& record, HTMLPart part) {
  return part == HTMLPart::kHeader ? record.header : record.footer;
}

// The lines of the section with their line ends, as many whole lines as fit.
std::string CollectSectionText(FILE* file, const char* user, HTMLPart part) {
  std::string text;
  bool full = false;
  ReadSectionLines(file, [&](const std::string& line) {
    if (full || text.size() + line.size() > static_cast<size_t>(kMaxHTMLPrefText)) {
      full = true;
      return;
    }
    text += line;
  });
  if (full)
    LogPrefMessage("HTML %s of user %s is longer than %d characters: its last lines are left out.", PartName(part),
                   user, kMaxHTMLPrefText);
  return text;
}

// Stores text as the user's header or footer in a new record that keeps the
// other text of the user's current record.
void StoreText(const char* user, HTMLPart part, const std::string& text) {
  auto fresh = std::make_unique<HTMLPrefRecord>();
  std::lock_guard<std::mutex> lock(g_store->mutex);
  auto* current = static_cast<HTMLPrefRecord*>(g_store->users.RetrieveEntry(user));
  if (current != nullptr) *fresh = *current;
  std::memcpy(PartText(*fresh, part), text.c_str(), text.size() + 1);
  // Replacing keeps the stored key; a new user gets a key of its own.
  g_store->users.AddEntry(current != nullptr ? const_cast<char*>(user) : _strdup(user), fresh.get());
  g_store->records.push_back(std::move(fresh));
}

int ReadSection(void* input, HTMLPart part) try {
  auto* section = static_cast<SectionReaderRecord*>(input);
  if (g_store == nullptr || section == nullptr || section->user == nullptr || section->file == nullptr) return -1;
  StoreText(section->user, part, CollectSectionText(section->file, section->user, part));
  return 0;
} catch (...) {
  return -1;
}

// The user's header or footer after the user's file has been read; null when
// the user (or "default" in its place) has no record.
const char* LookUpText(const char* profile, HTMLPart part) {
  std::string user = ResolvePrefUser(profile);
  std::lock_guard<std::mutex> lock(g_store->mutex);
  auto* record = static_cast<HTMLPrefRecord*>(g_store->users.RetrieveEntry(user.c_str()));
  return record != nullptr ? PartText(*record, part) : nullptr;
}

int GetText(void* input, HTMLPart part) try {
  auto* request = static_cast<HTMLRequestRecord*>(input);
  if (g_store == nullptr || request == nullptr) return -1;
  const char* text = LookUpText(request->profile, part);
  (part == HTMLPart::kHeader ? request->header : request->footer) = text;
  request->error = text != nullptr ? 0 : -1;
  return request->error;
} catch (...) {
  return -1;
}

int ReadHTMLHeader(void* input, void* /*output*/) { return ReadSection(input, HTMLPart::kHeader); }
int ReadHTMLFooter(void* input, void* /*output*/) { return ReadSection(input, HTMLPart::kFooter); }
int GetHTMLHeader(void* input, void* /*output*/) { return GetText(input, HTMLPart::kHeader); }
int GetHTMLFooter(void* input, void* /*output*/) { return GetText(input, HTMLPart::kFooter); }

int Init() try {
  g_store = std::make_unique<HTMLStore>();
  return 0;
} catch (...) {
  return -1;
}

int Term() {
  g_store.reset();
  return 0;
}

LocalService localServices[] = {
    {ReadHTMLHeader, "ReadHTMLHeader", "Returns the HTML header selected by a given user", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {GetHTMLHeader, "GetHTMLHeader", "Returns the HTML header for a given user", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {ReadHTMLFooter, "ReadHTMLFooter", "Returns the HTML footer selected by a given user", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {GetHTMLFooter, "GetHTMLFooter", "Returns the HTML footer for a given user", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion,   // version
    1,                 // loaded on demand
    -1,                // lifetime: never unloaded when idle
    "ProxyPrefsHtml",  // name
    "Empty Field",     // description
    Init,              // init
    Term,              // term
    nullptr,           // no URL handler
    localServices,     // local services
    nullptr,           // remote services
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
