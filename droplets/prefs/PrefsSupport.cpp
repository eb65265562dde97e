// Shared pieces of the preference droplets (see PrefsSupport.h).
//
// Built as a static library into each of the three droplets with hidden
// symbols, so that every droplet calls its own copy and no droplet binds to
// code of another one that may be unloaded first.
#include "PrefsSupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "Proxy.h"
#include "StringFormat.h"

namespace {

constexpr char kProfilePrefix[] = "usrProfile=";
constexpr size_t kProfilePrefixLength = sizeof kProfilePrefix - 1;
// The prefix is taken off only from texts at least this long.
constexpr size_t kMinProfileFieldLength = 12;
constexpr char kFileEnding[] = ".cfg";
constexpr size_t kFileEndingLength = sizeof kFileEnding - 1;

bool StartsWith(const std::string& text, const char* prefix, size_t length) {
  return text.compare(0, length, prefix, length) == 0;
}

bool EndsWith(const std::string& text, const char* ending, size_t length) {
  return text.size() >= length && text.compare(text.size() - length, length, ending, length) == 0;
}

}  // namespace

std::string DeriveUserName(const char* profile) {
  if (profile == nullptr) return kDefaultUser;
  std::string name(profile);
  if (name.size() >= kMinProfileFieldLength && StartsWith(name, kProfilePrefix, kProfilePrefixLength))
    name.erase(0, kProfilePrefixLength);
  if (name.size() > kFileEndingLength && EndsWith(name, kFileEnding, kFileEndingLength))
    name.resize(name.size() - kFileEndingLength);
  return name;
}

bool ReadPrefLine(FILE* file, std::string& line) {
  line.clear();
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

bool SectionName(const std::string& line, std::string& name) {
  if (line.empty() || line[0] != '[') return false;
  size_t close = line.rfind(']');
  if (close == std::string::npos || close == 0) return false;
  name = line.substr(1, close - 1);
  return true;
}

bool IsSkippedLine(const std::string& line) {
  return line.empty() || line == "\n" || line == "\r\n" || line[0] == '#';
}

void ReadSectionLines(FILE* file, const std::function<void(const std::string&)>& take) {
  std::string line;
  for (;;) {
    long start = std::ftell(file);
    if (!ReadPrefLine(file, line)) return;
    if (line[0] == '[') {
      // The next section: leave its header line for the dispatcher.
      if (start >= 0) std::fseek(file, start, SEEK_SET);
      return;
    }
    if (!IsSkippedLine(line)) take(line);
  }
}

std::string ResolvePrefUser(const char* profile) {
  // "ReadUserPrefFile" may overwrite its input with "default": give it a
  // private copy with room for that.
  std::string text = profile != nullptr ? profile : kDefaultUser;
  std::vector<char> buffer(std::max(text.size(), sizeof kDefaultUser) + 1, '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  GetProxy()->CallLocalService("ReadUserPrefFile", buffer.data(), nullptr);
  return DeriveUserName(buffer.data());
}

void LogPrefMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = orv::FormatStringV(format, args);
  va_end(args);
  GetProxy()->LogMsg(text.c_str());
}
