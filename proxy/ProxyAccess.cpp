// Access control: the "passwd" and "urlProtection" files and the decision
// whether a Basic credential may use a droplet's URL.
//
// Both files are read once at start-up and only read afterwards, so the
// workers share them without locking. Protection entries are kept in file
// order because the decision depends on it: an entry of another user refuses
// and the search goes on, the first entry of the credential's own user
// decides. Lines are read whole and cut to 511 characters (never split into
// two), every protection line is kept (no fixed table size), and the target
// URL is matched whole, so a protection can never be bypassed by length.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "Proxy.h"
#include "ProxyHttp.h"
#include "ProxyInternal.h"

namespace {

constexpr size_t kMaxConfigLine = 511;
constexpr int kPasswordTableSize = 256;
constexpr int kDecodedCredentialSize = 64;

const char kPasswordFile[] = "passwd";
const char kProtectionFile[] = "urlProtection";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsCommentLine(const std::string& line) { return line.empty() || line[0] == '#'; }

// Reads the lines of file, each without its line end and cut to
// kMaxConfigLine characters, and hands them to use(line, number) with
// numbers from 1. False when the file cannot be opened.
template <typename LineUser>
bool ForEachConfigLine(const char* file, LineUser use) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxConfigLine) line.resize(kMaxConfigLine);
    use(line, number);
  }
  return true;
}

// A Basic credential's user and password.
struct Identity {
  std::string user;
  std::string password;
};

// The identity of a credential; none when the credential is longer than the
// proxy accepts (such a credential identifies nobody).
std::optional<Identity> DecodeCredential(const char* credential) {
  if (credential == nullptr) return Identity{};
  // Base64 padding carries nothing, so it does not count against the limit.
  std::string_view text = credential;
  while (text.ends_with('=')) text.remove_suffix(1);
  if (text.size() > kMaxCredentialLength) return std::nullopt;
  unsigned char decoded[kDecodedCredentialSize] = {};
  int n = Proxy::DecodeString(credential, decoded, kDecodedCredentialSize - 1);
  std::string plain(reinterpret_cast<char*>(decoded), static_cast<size_t>(n));
  plain.resize(std::strlen(plain.c_str()));  // a NUL ends the text as it would a C string
  size_t colon = plain.find(':');
  if (colon == std::string::npos) return Identity{plain, ""};
  return Identity{plain.substr(0, colon), plain.substr(colon + 1)};
}

bool EntryApplies(const SecurityEntry& entry, std::string_view target) {
  std::string_view prefix = entry.prefix;
  if (!target.starts_with(prefix)) return false;
  return entry.suffix[0] == '\0' || target.find(entry.suffix, prefix.size()) != std::string_view::npos;
}

}  // namespace

bool IsAccessControlFile(const struct stat& info) {
  for (const char* name : {kPasswordFile, kProtectionFile}) {
    struct stat own{};
    if (stat(name, &own) == 0 && own.st_dev == info.st_dev && own.st_ino == info.st_ino) return true;
  }
  return false;
}

// ------------------------------------------------------------ entries

SecurityEntry::SecurityEntry(const char* urlPrefix, const char* urlSuffix, const char* userName)
    : prefix(_strdup(urlPrefix != nullptr ? urlPrefix : "")),
      suffix(_strdup(urlSuffix != nullptr ? urlSuffix : "")),
      user(_strdup(userName != nullptr ? userName : "")) {}

SecurityEntry::~SecurityEntry() {
  delete[] prefix;
  delete[] suffix;
  delete[] user;
}

void RemoveJunk(char* line) {
  if (line == nullptr) return;
  const char* from = line;
  while (IsBlank(*from)) ++from;
  char* to = line;
  for (; *from != '\0'; ++from) {
    if (IsBlank(*from) && to > line && IsBlank(to[-1])) continue;
    *to++ = *from;
  }
  *to = '\0';
}

// ------------------------------------------------------------ files

void Proxy::ReadPasswordFile() {
  passwordTable_ = std::make_unique<HashTable>(kPasswordTableSize, 3);
  securityEntries_.clear();
  securityEntryCount_ = 0;
  bool read = ReadPasswordConfigurationFile(kPasswordFile) == 0 && ReadURLConfigurationFile(kProtectionFile) == 0;
  if (!read) LogMsg("WARNING: Security disabled.");
}

int Proxy::ReadPasswordConfigurationFile(const char* file) {
  if (!passwordTable_) passwordTable_ = std::make_unique<HashTable>(kPasswordTableSize, 3);
  bool opened = ForEachConfigLine(file, [this](std::string& line, int) {
    if (IsCommentLine(line)) return;
    RemoveJunk(line.data());
    line.resize(std::strlen(line.c_str()));
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) return;
    std::string user = line.substr(0, blank);
    std::string password = line.substr(blank + 1);
    passwordTable_->RemoveEntry(user.c_str());  // a later line replaces the password
    passwordTable_->AddEntry(_strdup(user.c_str()), _strdup(password.c_str()));
  });
  if (opened) return 0;
  ProxyLogF("Unable to read file '%s'", file);
  return -1;
}

int Proxy::ReadURLConfigurationFile(const char* file) {
  bool opened = ForEachConfigLine(file, [this, file](std::string& line, int number) {
    if (IsCommentLine(line)) return;
    RemoveJunk(line.data());
    line.resize(std::strlen(line.c_str()));
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) return;  // not a protection line: ignored silently
    size_t star = line.find('*');
    if (line.find('*', star == std::string::npos ? star : star + 1) != std::string::npos)
      ProxyLogF("Invalid line %d (file: %s) [too many stars]", number, file);
    // The star belongs to the URL pattern, before the blank; one in the user
    // name alone leaves the pattern without its star.
    if (star == std::string::npos || star > blank) {
      ProxyLogF("Invalid line %d (file: %s) [missing star]", number, file);
      return;
    }
    if (star == 0) {
      ProxyLogF("Invalid line %d (file: %s) [star at the beginning of a line]", number, file);
      return;
    }
    std::string prefix = line.substr(0, star);
    std::string suffix = line.substr(star + 1, blank - star - 1);
    std::string user = line.substr(blank + 1);
    securityEntries_.push_back(std::make_unique<SecurityEntry>(prefix.c_str(), suffix.c_str(), user.c_str()));
    if (securityEntryCount_ < SHRT_MAX) ++securityEntryCount_;
  });
  if (opened) return 0;
  ProxyLogF("Unable to read file '%s'", file);
  return -1;
}

// ------------------------------------------------------------ deciding

int Proxy::ClientAuthorized(const char* credential, const char* dropletName, const char* subPath) {
  std::optional<Identity> identity = DecodeCredential(credential);
  std::string target = std::string(dropletName != nullptr ? dropletName : "") + "/" + (subPath != nullptr ? subPath : "");
  int answer = 1;
  for (const std::unique_ptr<SecurityEntry>& entry : securityEntries_) {
    if (!EntryApplies(*entry, target)) continue;
    if (!identity || identity->user != entry->user) {
      answer = 0;
      continue;
    }
    const char* stored = passwordTable_ ? static_cast<const char*>(passwordTable_->RetrieveEntry(entry->user)) : nullptr;
    return stored == nullptr || identity->password == stored ? 1 : 0;
  }
  return answer;
}
