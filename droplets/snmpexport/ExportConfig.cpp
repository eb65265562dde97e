// ExportConfig: reading cfg/export.cfg. See ExportConfig.h.
#include "ExportConfig.h"

#include <fstream>
#include <sstream>

namespace {

// A module name becomes part of URLs: letters, digits, "_" and "-".
bool IsModuleName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Cuts the line at its first "#" (the whole line when there is none) and splits the rest on
// whitespace, so "walk ifTable  # x" gives {"walk", "ifTable"}. A blank or comment-only line gives
// no words, and the caller skips it.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::optional<ExportConfig> ParseExportConfig(const std::string& text, std::string* problem) {
  ExportConfig config;
  ExportModule* current = nullptr;
  std::istringstream lines(text);
  int number = 0;
  // The lambda captures number by reference, so the message names the line being read at the time
  // of the call. Its std::nullopt converts to an empty optional<ExportConfig>, and problem may be
  // null.
  const auto fail = [&](const std::string& why) {
    if (problem != nullptr) *problem = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string& keyword = words[0];
    if (keyword == "module") {
      if (words.size() != 2 || !IsModuleName(words[1])) return fail("'module' takes one name of letters, digits, _ and -");
      if (config.modules.count(words[1]) != 0) return fail("module '" + words[1] + "' is defined twice");
      // std::map keeps element addresses stable as more modules are inserted, so current stays
      // valid until the next "module" line replaces it.
      current = &config.modules[words[1]];
      current->name = words[1];
      continue;
    }
    if (keyword != "walk" && keyword != "label") return fail("unknown keyword '" + keyword + "' (module, walk, label)");
    if (current == nullptr) return fail("'" + keyword + "' before any 'module'");
    if (words.size() < 2) return fail("'" + keyword + "' names nothing");
    // Each walk line opens a new group, and a label line adds to the newest group of the current
    // module. A "label" directly after "module" therefore finds no group and fails below.
    if (keyword == "walk") current->groups.emplace_back();
    if (current->groups.empty()) return fail("'label' before any 'walk' of module '" + current->name + "'");
    ExportGroup& group = current->groups.back();
    std::vector<std::string>& list = keyword == "walk" ? group.subtrees : group.labels;
    // A line's words after the keyword are appended, so several label lines after one walk line
    // all add to that walk's group.
    list.insert(list.end(), words.begin() + 1, words.end());
  }
  // Checked only after every line is read, so this fault carries no line number. A module with no
  // walk line is rejected.
  for (const auto& [name, module] : config.modules) {
    if (module.groups.empty()) {
      if (problem != nullptr) *problem = "module '" + name + "' walks nothing";
      return std::nullopt;
    }
  }
  return config;
}

std::optional<ExportConfig> LoadExportConfig(const std::string& path, std::string* problem) {
  std::ifstream file(path);
  if (!file) {
    if (problem != nullptr) *problem = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string why;
  std::optional<ExportConfig> config = ParseExportConfig(text.str(), &why);
  if (!config && problem != nullptr) *problem = path + ", " + why;
  return config;
}
