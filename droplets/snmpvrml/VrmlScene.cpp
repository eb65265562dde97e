// VrmlScene.cpp: grouping, layout and template expansion of the VRML scene.
//
// Numbers are written with printf's "%f" (six decimals), the form VRML
// browsers and the templates' readers expect. Cylinders in VRML stand along
// the y axis, so a bar is turned about z by the angle of its direction plus
// a quarter turn; only positive angles are written as rotations, which is
// why a ring's closing bar uses (n - 0.5) steps instead of -0.5.
#include "VrmlScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "ProxyDefs.h"
#include "VrmlConfig.h"

namespace vrml {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterTurn = 1.57;         // bars lying along x
constexpr double kAgentCircle = 0.07;         // radius of the circle of agents
// A ring agent's sphere radius is kRingSizeBase / (2n), capped at kRingMaxRadius: 10 agents give
// 0.011 and are capped to 0.009, while 20 agents give about 0.0055.
constexpr double kRingSizeBase = 0.21991148575128555;
constexpr double kRingMaxRadius = 0.009;
// A star agent's radius is kStarSizeBase / (2.5 (n - 1)), capped at kStarMaxRadius; for 5 agents
// that is about 0.22, capped to 0.007.
constexpr double kStarSizeBase = 2.199114857512855;
constexpr double kStarMaxRadius = 0.007;
constexpr double kStarCentreRadius = 0.007;
constexpr double kAgentBarRadius = 0.001;
// RotateText treats any angle at or below this, negatives included, as no rotation.
constexpr double kRotationEpsilon = 0.0000001;

// For example, 0.5 is written as "0.500000".
std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// The first three numbers of a dotted address ("9.4.3" of "9.4.3.7"), or "".
std::string SubnetOf(const std::string& address) {
  const size_t last = address.rfind('.');
  if (last == std::string::npos || last == 0) return "";
  const std::string subnet = address.substr(0, last);
  return std::count(subnet.begin(), subnet.end(), '.') == 2 ? subnet : "";
}

// Leaves z, radius, height and all rotations at zero.
SceneNode Node(const char* templateName, const std::string& name, double x, double y) {
  SceneNode node;
  node.templateName = templateName;
  node.name = name;
  node.x = x;
  node.y = y;
  return node;
}

// Every bar uses the "link" template; height is its length and rotateZ is its turn about z.
SceneNode Bar(const std::string& name, double x, double y, double radius, double height, double rotateZ) {
  SceneNode bar = Node("link", name, x, y);
  bar.radius = radius;
  bar.height = height;
  bar.rotateZ = rotateZ;
  return bar;
}

// Collects the agents' names, not their addresses, so the map's address order is replaced by name
// order; equal names are all kept.
std::vector<std::string> SortedNames(const HostEntries& entry) {
  std::vector<std::string> names;
  for (const auto& host : entry.hosts) names.push_back(host.second);
  std::stable_sort(names.begin(), names.end());  // byte by byte, a prefix first
  return names;
}

// Needs at least one name, because a is 2π/n. Agent j sits at angle j·a, and bar j spans from
// agent j-1 to agent j (for j = 0, angle -a is agent n-1). With n = 4, a = π/2, each bar is
// 0.098995 long and bar 0 is turned 3.5·π/2 ≈ 5.497796.
void LayOutRing(const std::vector<std::string>& names, double x, std::vector<SceneNode>* nodes) {
  const int n = static_cast<int>(names.size());
  const double a = 2 * kPi / n;
  const double radius = std::min(kRingSizeBase / (2.0 * n), kRingMaxRadius);
  for (int j = 0; j < n; ++j) {
    SceneNode agent = Node("subhosts", names[j], x + kAgentCircle * std::cos(j * a), kAgentCircle * std::sin(j * a));
    agent.radius = radius;
    nodes->push_back(agent);
    const double half = kAgentCircle / 2;
    const double turn = (j == 0 ? n - 0.5 : j - 0.5) * a;
    nodes->push_back(Bar(names[j], x + half * (std::cos(j * a) + std::cos((j - 1) * a)),
                         half * (std::sin(j * a) + std::sin((j - 1) * a)), kAgentBarRadius,
                         2 * kAgentCircle * std::sin(a / 2), turn));
  }
}

// The first name sits at the centre and the others are spaced 2π/(n-1) apart; with 3 names they
// lie at x ± 0.07 with spokes turned π/2 and 3π/2. A single name gives only the centre.
void LayOutStar(const std::vector<std::string>& names, double x, std::vector<SceneNode>* nodes) {
  const int n = static_cast<int>(names.size());
  SceneNode centre = Node("subhosts", names[0], x, 0);
  centre.radius = kStarCentreRadius;
  nodes->push_back(centre);
  if (n < 2) return;
  const double a = 2 * kPi / (n - 1);
  const double radius = std::min(kStarSizeBase / (2.5 * (n - 1)), kStarMaxRadius);
  for (int j = 1; j < n; ++j) {
    const double angle = (j - 1) * a;
    SceneNode agent = Node("subhosts", names[j], x + kAgentCircle * std::cos(angle), kAgentCircle * std::sin(angle));
    agent.radius = radius;
    nodes->push_back(agent);
    // The spoke runs from the centre to the agent: its middle, its length.
    nodes->push_back(Bar(names[j], x + kAgentCircle / 2 * std::cos(angle), kAgentCircle / 2 * std::sin(angle),
                         kAgentBarRadius, kAgentCircle, angle + kPi / 2));
  }
}

bool StartsWith(const std::string& text, size_t from, const char* prefix) {
  return text.compare(from, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A subnet's name begins with a digit and has not exactly three dots.
bool IsSubnetName(const std::string& name) {
  // The subnet nodes ("9.4.3") pass this test, while a four-number address or a name starting with
  // a letter does not.
  return !name.empty() && name[0] >= '0' && name[0] <= '9' && std::count(name.begin(), name.end(), '.') != 3;
}

// Only the first positive angle among x, y and z is written; LayOutScene only sets rotateZ.
std::string RotateText(const SceneNode& node) {
  if (node.rotateX > kRotationEpsilon) return " 1.0 0.0 0.0 " + Fixed(node.rotateX) + " \n";
  if (node.rotateY > kRotationEpsilon) return " 0.0 1.0 0.0 " + Fixed(node.rotateY) + " \n";
  if (node.rotateZ > kRotationEpsilon) return " 0.0 0.0 1.0 " + Fixed(node.rotateZ) + " \n";
  return std::string(" ") + "0.0 0.0 0.0 0.0" + " \n";
}

std::string AnchorText(const SceneNode& node, const AnchorTarget& anchor) {
  const std::string server = "http://" + anchor.hostName + ":" + std::to_string(anchor.port);
  if (IsSubnetName(node.name)) return " \"" + server + "/SNMP/VRML_DISC/\"\n";
  return " \"" + server + "/SNMP/MIB/?Host=" + node.name + "\"\n";
}

// All three angles are written, even when zero, unlike the single rotation of RotateText.
std::string ThreeRotations(const SceneNode& node) {
  return "Rotation { \n\trotation 1.0 0.0 0.0 " + Fixed(node.rotateX) + "\n}\nRotation {\n\trotation 0.0 1.0 0.0 " +
         Fixed(node.rotateY) + "\n}\nRotation {\n\trotation 0.0 0.0 0.1 " + Fixed(node.rotateZ) + "\n}\n";
}

}  // namespace

// The subnet entry is found by linear search, and its topology is set only by the first agent of
// that subnet. A repeated address overwrites the stored name. When the table is full, new subnets
// fail but known ones still accept agents.
bool AddHost(std::vector<HostEntries>* entries, const std::string& address, const std::string& name, int topology) {
  const std::string subnet = SubnetOf(address);
  if (subnet.empty()) return false;
  auto entry = std::find_if(entries->begin(), entries->end(),
                            [&subnet](const HostEntries& e) { return e.subnet == subnet; });
  if (entry == entries->end()) {
    if (entries->size() >= static_cast<size_t>(kMaxHostEntries)) return false;
    entries->push_back(HostEntries{topology, subnet, {}});
    entry = entries->end() - 1;
  }
  entry->hosts[address] = name;
  return true;
}

// With 3 entries, step is 0.5 and the subnets sit at x = -0.5, 0 and 0.5. Each bar to the previous
// subnet is centred between them and is 0.3 long. Agents of a kTopologyNone subnet get no node.
std::vector<SceneNode> LayOutScene(const std::vector<HostEntries>& entries) {
  std::vector<SceneNode> nodes;
  const double step = 2.0 / (static_cast<double>(entries.size()) + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const HostEntries& entry = entries[i];
    const double x = -1 + (static_cast<double>(i) + 1) * step;
    nodes.push_back(Node("host", entry.subnet, x, 0));
    if (entry.topology == kTopologyNone) nodes.push_back(Bar(entry.subnet, x, 0, 0.005, 0.19, kQuarterTurn));
    if (i > 0) nodes.push_back(Bar(entry.subnet, x - step / 2, 0, 0.01, step - 0.2, kQuarterTurn));
    const std::vector<std::string> names = SortedNames(entry);
    if (names.empty()) continue;
    if (entry.topology == kTopologyRing) LayOutRing(names, x, &nodes);
    if (entry.topology == kTopologyStar) LayOutStar(names, x, &nodes);
  }
  return nodes;
}

std::string TemplatePath(const std::string& templateName) {
  return std::string(localDirString) + "snmpwrl" + fileDividerChar + templateName + ".wrl";
}

std::string ExpandTemplateLine(const std::string& line, const SceneNode& node, const AnchorTarget& anchor) {
  const size_t start = line.find_first_not_of(" \t");
  // Comment lines are checked first, so a placeholder inside a "#" line is left as it is.
  if (start != std::string::npos && line[start] == '#') {
    if (StartsWith(line, start, "#VRML")) return "\n\n# MOI : " + node.name + "\n";
    if (StartsWith(line, start, "#Rotate_")) return ThreeRotations(node);
    return line + "\n";
  }
  size_t at = 0;
  // Only the first placeholder in this order is replaced, and the rest of the line after it is
  // dropped. For example, "translation $X" becomes "translation  0.500000 0.000000 0.000000".
  if ((at = line.find("$X")) != std::string::npos) {
    return line.substr(0, at) + " " + Fixed(node.x) + " " + Fixed(node.y) + " " + Fixed(node.z) + "\n";
  }
  if ((at = line.find("$anchor")) != std::string::npos) return line.substr(0, at) + AnchorText(node, anchor);
  if ((at = line.find("$radius")) != std::string::npos) return line.substr(0, at) + " " + Fixed(node.radius) + " \n";
  if ((at = line.find("$height")) != std::string::npos) return line.substr(0, at) + " " + Fixed(node.height) + " \n";
  if ((at = line.find("$rotate")) != std::string::npos) return line.substr(0, at) + RotateText(node);
  // Only a closing quote is appended here, so the template must open the quote before "$name".
  if ((at = line.find("$name")) != std::string::npos) return line.substr(0, at) + " " + node.name + "\"\n";
  return line + "\n";
}

std::string ExpandTemplate(const std::string& path, const SceneNode& node, const AnchorTarget& anchor,
                           const SceneLog& log) {
  // Binary mode plus the CR removal below lets templates with CRLF line ends expand the same way
  // as LF ones. An empty template also returns "", just as a missing one does.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (log) log("Unable to find file '" + path + "'.");
    return "";
  }
  std::string text;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += ExpandTemplateLine(line, node, anchor);
  }
  return text;
}

}  // namespace vrml
