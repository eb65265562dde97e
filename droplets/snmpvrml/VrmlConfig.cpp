// VrmlConfig.cpp: reading ./cfg/SNMPDiscovery.cfg.
//
// Only a real line end (LF, and a CR before it) is taken off a line, so a
// last line without one keeps its last character. A subnet line before the
// first network name has no network to join and is ignored.
#include "VrmlConfig.h"

#include <fstream>
#include <sstream>

#include "ProxyDefs.h"

namespace vrml {
namespace {

bool StartsWithDigit(const std::string& line) { return !line.empty() && line[0] >= '0' && line[0] <= '9'; }

// The topology word searched from two characters after the "*" on.
int TopologyAfter(const std::string& line, size_t star) {
  if (star + 2 >= line.size()) return kTopologyNone;
  const std::string rest = line.substr(star + 2);
  if (rest.find("ring") != std::string::npos) return kTopologyRing;
  if (rest.find("star") != std::string::npos) return kTopologyStar;
  return kTopologyNone;
}

void AddSubnetLine(const std::string& line, std::vector<Network>* networks) {
  const size_t star = line.find('*');
  if (star == std::string::npos || networks->empty()) return;
  Network& current = networks->back();
  if (current.subnets.size() >= static_cast<size_t>(kMaxSubnets)) return;
  current.subnets.push_back(SubNet{TopologyAfter(line, star), line.substr(0, star)});
}

// One line without its line end, cut to kMaxConfigLine characters.
std::string CleanLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxConfigLine) line.resize(kMaxConfigLine);
  return line;
}

}  // namespace

std::string ConfigPath() {
  return std::string(localDirString) + "cfg" + fileDividerChar + "SNMPDiscovery.cfg";
}

std::vector<Network> ParseConfig(const std::string& text) {
  std::vector<Network> networks;
  std::istringstream in(text);
  std::string raw;
  bool full = false;  // a 33rd network was named: its subnets are dropped too
  while (std::getline(in, raw)) {
    const std::string line = CleanLine(raw);
    if (line.empty() || line[0] == '#') continue;
    if (!StartsWithDigit(line)) {
      full = networks.size() >= static_cast<size_t>(kMaxNetworks);
      if (!full) networks.push_back(Network{line, {}});
    } else if (!full) {
      AddSubnetLine(line, &networks);
    }
  }
  return networks;
}

bool ReadConfig(const std::string& path, std::vector<Network>* networks) {
  networks->clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  *networks = ParseConfig(text.str());
  return true;
}

}  // namespace vrml
