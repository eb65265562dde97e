// VrmlConfig.h: the networks of the VRML discovery scene, read from
// ./cfg/SNMPDiscovery.cfg.
//
// A line that does not begin with a digit names the next network; a line
// that begins with a digit and holds a "*" is a subnet of the current one
// (prefix up to the "*", then an optional "ring" or "star" topology from
// two characters after the "*" on). Empty lines and "#" comments are
// skipped; lines are cut at 126 characters. At most 32 networks of 32
// subnets; what comes beyond is ignored.
#pragma once

#include <string>
#include <vector>

namespace vrml {

constexpr int kMaxNetworks = 32;
constexpr int kMaxSubnets = 32;
constexpr size_t kMaxConfigLine = 126;

enum Topology { kTopologyNone = 0, kTopologyRing = 1, kTopologyStar = 2 };

struct SubNet {
  int topology = kTopologyNone;
  std::string prefix;  // such as "9.4.3."
};

struct Network {
  std::string name;
  std::vector<SubNet> subnets;
};

// The path of the configuration file: "./cfg/SNMPDiscovery.cfg".
std::string ConfigPath();

// Reads the configuration file at path into *networks: true, or false when
// it cannot be opened (*networks then empty).
bool ReadConfig(const std::string& path, std::vector<Network>* networks);

// Parses configuration text (the file's contents).
std::vector<Network> ParseConfig(const std::string& text);

}  // namespace vrml
