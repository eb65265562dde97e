// VrmlScene.h: the VRML 1.0 scene of a discovered network: the agents
// grouped by /24 subnet, the layout of subnet and agent nodes and the bars
// between them, and the expansion of the template files into scene text.
//
// Subnets lie on the x axis from -1 to 1 in order of discovery; a ring
// subnet places its agents on a circle of radius 0.07 around it, a star
// subnet puts its first agent in the middle and the others on that circle.
// Layout is pure arithmetic on the grouped agents, so it is checked without
// any network; expansion reads the templates from the runtime directory.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vrml {

// Most answering /24 subnets a scene shows.
constexpr int kMaxHostEntries = 64;

// The agents of one answering /24 subnet.
struct HostEntries {
  int topology = 0;    // of the configured subnet the first agent belonged to
  std::string subnet;  // three dotted numbers, such as "9.4.3"
  std::map<std::string, std::string> hosts;  // address (four dotted numbers) -> name
};

// Adds an agent to the entry of its /24 subnet, creating the entry (with
// topology) at the end of *entries when it is the first of its subnet and
// fewer than kMaxHostEntries exist. False when the address has no three
// dots-separated leading numbers or there is no room.
bool AddHost(std::vector<HostEntries>* entries, const std::string& address, const std::string& name, int topology);

// One node or bar of the scene: the template to expand and its arguments.
struct SceneNode {
  std::string templateName;  // "host", "link" or "subhosts"
  std::string name;
  double x = 0, y = 0, z = 0;
  double radius = 0, height = 0;
  double rotateX = 0, rotateY = 0, rotateZ = 0;
};

// The nodes of the scene in the order they are written.
std::vector<SceneNode> LayOutScene(const std::vector<HostEntries>& entries);

// Where "$anchor" links point: the proxy's host name and HTTP port.
struct AnchorTarget {
  std::string hostName;
  int port = 1998;
};

// Receives "Unable to find file '%s'." and other log lines.
using SceneLog = std::function<void(const std::string&)>;

// The path of a template: "./snmpwrl/<name>.wrl".
std::string TemplatePath(const std::string& templateName);

// Expands one template line for node (the line without its line end).
std::string ExpandTemplateLine(const std::string& line, const SceneNode& node, const AnchorTarget& anchor);

// The expansion of the template file at path for node; "" after logging
// "Unable to find file '<path>'." when it cannot be opened.
std::string ExpandTemplate(const std::string& path, const SceneNode& node, const AnchorTarget& anchor,
                           const SceneLog& log);

}  // namespace vrml
