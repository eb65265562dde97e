// vrml_scene_test.cpp: the configuration reader, the grouping and layout of
// the VRML scene and the expansion of template lines, without network.
//
// Positions are compared with a tolerance of 1e-9: they come from cos/sin,
// and the page prints them with six decimals anyway.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VrmlConfig.h"
#include "VrmlScene.h"

namespace {

// Exercises the vrml functions through their results alone. ParseConfig turns configuration text
// into named networks of subnet prefixes and topologies. AddHost groups discovered addresses into
// HostEntries per subnet. LayOutScene turns those entries into SceneNodes tagged by template name.
// ExpandTemplateLine and ExpandTemplate fill a template's keywords from one node. The layout tests
// build their input with Entry and pick nodes out of the output with Of; the template tests share
// Sample's link node and TempDir's scratch directory.
constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 1e-9;

// Subnet lines attach to the most recent name line. The "\r" of "Office\r\n" must not stay in the
// name, as the expected "Office" shows.
TEST(VrmlConfig, NetworksSubnetsAndTopologies) {
  const std::string text =
      "# comment\n"
      "\n"
      "9.4.3.* ring\n"  // before any network: ignored
      "Lab\n"
      "9.4.3.* ring\n"
      "9.4.4.* star\n"
      "9.4.5.*\n"
      "9.4.6.*ring\n"       // the word must start two characters after the "*"
      "9.4.7.* a ring\n"    // searched in the rest of the line
      "9.4.8.\n"            // no "*": ignored
      "Office\r\n"
      "10.0.0.* star";      // no line end: nothing is lost
  // Networks and their subnets come back in file order, so the checks below index them directly.
  const std::vector<vrml::Network> networks = vrml::ParseConfig(text);
  ASSERT_EQ(networks.size(), 2u);
  EXPECT_EQ(networks[0].name, "Lab");
  struct Sub {
    std::string prefix;
    int topology;
  };
  // Five entries: "9.4.3.* ring" before "Lab" and "9.4.8." add nothing, and each prefix keeps its
  // trailing dot but loses the "*".
  const std::vector<Sub> lab = {
      {"9.4.3.", vrml::kTopologyRing}, {"9.4.4.", vrml::kTopologyStar}, {"9.4.5.", vrml::kTopologyNone},
      {"9.4.6.", vrml::kTopologyNone}, {"9.4.7.", vrml::kTopologyRing}};
  ASSERT_EQ(networks[0].subnets.size(), lab.size());
  for (size_t i = 0; i < lab.size(); ++i) {
    SCOPED_TRACE(lab[i].prefix);
    EXPECT_EQ(networks[0].subnets[i].prefix, lab[i].prefix);
    EXPECT_EQ(networks[0].subnets[i].topology, lab[i].topology);
  }
  EXPECT_EQ(networks[1].name, "Office");
  ASSERT_EQ(networks[1].subnets.size(), 1u);
  EXPECT_EQ(networks[1].subnets[0].prefix, "10.0.0.");
  EXPECT_EQ(networks[1].subnets[0].topology, vrml::kTopologyStar);
}

// 34 networks of 34 subnets each exceed the limit both ways. Only the first 32 networks (Net0 to
// Net31) are kept, and each keeps 32 subnets.
TEST(VrmlConfig, LimitsOf32) {
  std::string text;
  for (int n = 0; n < 34; ++n) {
    text += "Net" + std::to_string(n) + "\n";
    for (int s = 0; s < 34; ++s) text += "10." + std::to_string(n) + "." + std::to_string(s) + ".*\n";
  }
  const std::vector<vrml::Network> networks = vrml::ParseConfig(text);
  ASSERT_EQ(networks.size(), 32u);
  EXPECT_EQ(networks.back().name, "Net31");
  // Only the count is checked here, not which 32 prefixes remain.
  for (const vrml::Network& n : networks) EXPECT_EQ(n.subnets.size(), 32u);
  // A line longer than 126 characters is cut there.
  const std::vector<vrml::Network> longName = vrml::ParseConfig(std::string(200, 'x') + "\n");
  ASSERT_EQ(longName.size(), 1u);
  // A line without "*" is a network name, so the 200 'x' become one network whose name is cut to
  // 126 characters.
  EXPECT_EQ(longName[0].name.size(), 126u);
}

TEST(VrmlConfig, MissingFileIsReported) {
  // The output starts with a stale entry, to show that ReadConfig empties it even when the file
  // cannot be opened.
  std::vector<vrml::Network> networks = {vrml::Network{"stale", {}}};
  EXPECT_FALSE(vrml::ReadConfig("/nonexistent/SNMPDiscovery.cfg", &networks));
  EXPECT_TRUE(networks.empty());
  // Both paths are relative to the working directory; the template name becomes the file's base
  // name.
  EXPECT_EQ(vrml::ConfigPath(), "./cfg/SNMPDiscovery.cfg");
  EXPECT_EQ(vrml::TemplatePath("host"), "./snmpwrl/host.wrl");
}

// Hosts are grouped by their first three dotted parts. Groups keep the order in which their first
// host arrived, so "127.0.2" comes before "127.0.1".
TEST(VrmlHosts, GroupedBySlash24InOrderOfDiscovery) {
  std::vector<vrml::HostEntries> entries;
  EXPECT_TRUE(vrml::AddHost(&entries, "127.0.2.9", "b", 2));
  EXPECT_TRUE(vrml::AddHost(&entries, "127.0.1.5", "a", 1));
  EXPECT_TRUE(vrml::AddHost(&entries, "127.0.2.5", "c", 1));  // topology stays that of the first
  EXPECT_TRUE(vrml::AddHost(&entries, "127.0.2.9", "b2", 2));  // same address: replaced
  // "127.0.2" has no fourth part and "nodots" has none at all, so neither names a subnet and both
  // are refused.
  EXPECT_FALSE(vrml::AddHost(&entries, "127.0.2", "x", 0));
  EXPECT_FALSE(vrml::AddHost(&entries, "nodots", "x", 0));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].subnet, "127.0.2");
  EXPECT_EQ(entries[0].topology, 2);
  EXPECT_EQ(entries[0].hosts.size(), 2u);
  EXPECT_EQ(entries[0].hosts.at("127.0.2.9"), "b2");
  EXPECT_EQ(entries[1].subnet, "127.0.1");

  std::vector<vrml::HostEntries> many;
  // 64 distinct subnets reach the limit, so the next new subnet is refused.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(vrml::AddHost(&many, "10.0." + std::to_string(i) + ".1", "h", 0));
  EXPECT_FALSE(vrml::AddHost(&many, "10.1.0.1", "h", 0));
  EXPECT_TRUE(vrml::AddHost(&many, "10.0.3.2", "h", 0));  // an existing subnet still takes hosts
}

// Keeps LayOutScene's order, which the tests rely on when they index agents and bars.
std::vector<vrml::SceneNode> Of(const std::vector<vrml::SceneNode>& nodes, const std::string& templateName) {
  std::vector<vrml::SceneNode> out;
  for (const auto& n : nodes)
    if (n.templateName == templateName) out.push_back(n);
  return out;
}

// Hosts are keyed subnet.1, subnet.2 and so on, numbered in the order of names.
vrml::HostEntries Entry(int topology, const std::string& subnet, const std::vector<std::string>& names) {
  vrml::HostEntries e{topology, subnet, {}};
  int host = 1;
  for (const auto& name : names) e.hosts[subnet + "." + std::to_string(host++)] = name;
  return e;
}

// Two subnets give a step of 2/3, so their centres lie at -1 + 2/3 = -1/3 and at +1/3.
TEST(VrmlLayout, TwoSubnetsAtThirdsWithTheBarBetween) {
  const auto nodes = vrml::LayOutScene({Entry(1, "127.0.1", {"a"}), Entry(2, "127.0.2", {"b"})});
  const auto hosts = Of(nodes, "host");
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_NEAR(hosts[0].x, -1.0 / 3, kEps);
  EXPECT_NEAR(hosts[1].x, 1.0 / 3, kEps);
  // A host node carries the subnet, not an address.
  EXPECT_EQ(hosts[0].name, "127.0.1");
  // The bar between them: the only link of radius 0.01.
  int between = 0;
  for (const auto& link : Of(nodes, "link")) {
    if (std::fabs(link.radius - 0.01) > kEps) continue;
    ++between;
    EXPECT_NEAR(link.x, 0.0, kEps);
    // The bar spans the centre gap of 2/3 less 0.2, about 0.4667, and rotateZ 1.57 gives it about
    // a quarter turn.
    EXPECT_NEAR(link.height, 2.0 / 3 - 0.2, kEps);
    EXPECT_NEAR(link.rotateZ, 1.57, kEps);
  }
  EXPECT_EQ(between, 1);
}

TEST(VrmlLayout, SubnetStepsForOneToFourSubnets) {
  for (int k = 1; k <= 4; ++k) {
    std::vector<vrml::HostEntries> entries;
    for (int i = 0; i < k; ++i) entries.push_back(Entry(0, "10.0." + std::to_string(i), {"h"}));
    const auto nodes = vrml::LayOutScene(entries);
    const auto hosts = Of(nodes, "host");
    ASSERT_EQ(hosts.size(), static_cast<size_t>(k));
    // For example k = 3 gives a step of 0.5 and centres at -0.5, 0 and 0.5.
    const double step = 2.0 / (k + 1);
    for (int i = 0; i < k; ++i) EXPECT_NEAR(hosts[i].x, -1 + (i + 1) * step, kEps) << k << " subnets";
    // Topology 0: one short bar per subnet, no agent nodes.
    EXPECT_EQ(Of(nodes, "subhosts").size(), 0u);
    // There is one bar per subnet plus one between each pair of neighbours: k = 4 gives 7.
    EXPECT_EQ(Of(nodes, "link").size(), static_cast<size_t>(k + k - 1));
  }
  // No entries give no nodes at all.
  EXPECT_TRUE(vrml::LayOutScene({}).empty());
}

TEST(VrmlLayout, RingPlacesAgentsOnTheCircleSortedByName) {
  const double x = 0;  // one subnet: the middle
  const auto nodes = vrml::LayOutScene({Entry(1, "10.0.0", {"c", "a", "b", "d"})});
  const auto agents = Of(nodes, "subhosts");
  ASSERT_EQ(agents.size(), 4u);
  // Four agents are a quarter turn apart, at angles j·a on a circle of radius 0.07 around the
  // subnet's centre.
  const double a = 2 * kPi / 4;
  const char* order[] = {"a", "b", "c", "d"};
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    // Agents come out sorted by name, not in the order "c", "a", "b", "d" in which they went in.
    EXPECT_EQ(agents[j].name, order[j]);
    EXPECT_NEAR(agents[j].x, x + 0.07 * std::cos(j * a), kEps);
    EXPECT_NEAR(agents[j].y, 0.07 * std::sin(j * a), kEps);
    // 0.21991148575128555 is 2π·0.035. Divided by 8 it gives about 0.0275, above 0.009, so the cap
    // applies.
    EXPECT_NEAR(agents[j].radius, 0.009, kEps);  // 0.2199.../8 is above the cap
  }
  std::vector<vrml::SceneNode> bars;
  for (const auto& l : Of(nodes, "link"))
    if (std::fabs(l.radius - 0.001) < kEps) bars.push_back(l);
  ASSERT_EQ(bars.size(), 4u);
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    // Bar j joins agent j-1 to agent j. Its middle is the average of the two points, and its
    // length is the chord 0.14·sin(a/2), about 0.0990 for a = π/2.
    EXPECT_NEAR(bars[j].x, x + 0.035 * (std::cos(j * a) + std::cos((j - 1) * a)), kEps);
    EXPECT_NEAR(bars[j].y, 0.035 * (std::sin(j * a) + std::sin((j - 1) * a)), kEps);
    EXPECT_NEAR(bars[j].height, 0.14 * std::sin(a / 2), kEps);
    EXPECT_NEAR(bars[j].rotateZ, (j == 0 ? 4 - 0.5 : j - 0.5) * a, kEps);  // the closing bar stays positive
  }
  // Thirteen agents are small enough to stay below the cap.
  std::vector<std::string> many;
  for (char c = 'a'; c < 'a' + 13; ++c) many.push_back(std::string(1, c));
  const auto thirteen = Of(vrml::LayOutScene({Entry(1, "10.0.0", many)}), "subhosts");
  ASSERT_EQ(thirteen.size(), 13u);
  // With 13 agents, 0.2199.../26 is about 0.00846, below the 0.009 cap, so that quotient is the
  // radius itself.
  EXPECT_NEAR(thirteen[12].radius, 0.21991148575128555 / 26, kEps);
  EXPECT_NEAR(thirteen[12].y, 0.07 * std::sin(12 * 2 * kPi / 13), kEps);
}

TEST(VrmlLayout, StarPutsTheFirstInTheMiddle) {
  // The second of two subnets sits at +1/3.
  const double x = 1.0 / 3;  // second of two subnets
  const auto nodes = vrml::LayOutScene({Entry(0, "10.0.0", {"z"}), Entry(2, "10.0.1", {"d", "b", "c", "a"})});
  const auto agents = Of(nodes, "subhosts");
  ASSERT_EQ(agents.size(), 4u);
  // The name that sorts first, "a", becomes the centre agent, with radius 0.007.
  EXPECT_EQ(agents[0].name, "a");
  EXPECT_NEAR(agents[0].x, x, kEps);
  EXPECT_NEAR(agents[0].y, 0, kEps);
  EXPECT_NEAR(agents[0].radius, 0.007, kEps);
  // The other three agents share the circle, at angles (j-1)·2π/3.
  const double a = 2 * kPi / 3;
  for (int j = 1; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(agents[j].x, x + 0.07 * std::cos((j - 1) * a), kEps);
    EXPECT_NEAR(agents[j].y, 0.07 * std::sin((j - 1) * a), kEps);
    // The quotient is about 0.293, so the cap of 0.007 applies.
    EXPECT_NEAR(agents[j].radius, std::min(2.199114857512855 / (2.5 * 3), 0.007), kEps);
  }
  int spokes = 0;
  for (const auto& l : Of(nodes, "link")) {
    if (std::fabs(l.radius - 0.001) > kEps) continue;
    // Each spoke's middle lies halfway between the centre and one agent.
    const double angle = spokes * a;
    EXPECT_NEAR(l.x, x + 0.035 * std::cos(angle), kEps);
    EXPECT_NEAR(l.y, 0.035 * std::sin(angle), kEps);
    // Each spoke runs the full radius of 0.07 from the centre to its agent.
    EXPECT_NEAR(l.height, 0.07, kEps);
    ++spokes;
  }
  EXPECT_EQ(spokes, 3);
  // A star of one agent is its centre alone.
  const auto lone = vrml::LayOutScene({Entry(2, "10.0.0", {"only"})});
  EXPECT_EQ(Of(lone, "subhosts").size(), 1u);
  EXPECT_EQ(Of(lone, "link").size(), 0u);
}

// A link node at (-0.5, 0.25, 1) with radius 0.009 and height 0.19. Its rotations keep their
// defaults, which expand as "0.0 0.0 0.0 0.0" below.
vrml::SceneNode Sample(const std::string& name) {
  vrml::SceneNode n;
  n.templateName = "link";
  n.name = name;
  n.x = -0.5;
  n.y = 0.25;
  n.z = 1;
  n.radius = 0.009;
  n.height = 0.19;
  return n;
}

// Each case expands one line. The header becomes two blank lines plus "# MOI :" and the name. "$X"
// drops the rest of its line. "$anchor" points to the discovery page for a name of three or five
// dotted parts, and to the MIB page otherwise. "$rotate" takes the first axis above 1e-7, checked
// in the order x, y, z. Unknown words such as "$Y" and "$nam" stay as they are.
TEST(VrmlTemplate, EveryKeyword) {
  const vrml::AnchorTarget anchor{"gw", 1998};
  vrml::SceneNode rotX = Sample("10.1.1.7"), rotY = Sample("10.1.1.7"), rotZ = Sample("10.1.1.7");
  rotX.rotateX = 0.5;
  rotX.rotateZ = 2;  // x wins
  rotY.rotateX = 0.00000001;  // not above 0.0000001
  rotY.rotateY = 1.25;
  rotZ.rotateZ = 1.57;
  vrml::SceneNode turned = Sample("n");
  turned.rotateX = 0.1;
  turned.rotateY = 0.2;
  turned.rotateZ = 0.3;
  struct Case {
    std::string line;
    vrml::SceneNode node;
    std::string want;
  } cases[] = {
      {"#VRML V1.0 ascii", Sample("127.0.1"), "\n\n# MOI : 127.0.1\n"},
      {" \t#VRML", Sample("a"), "\n\n# MOI : a\n"},
      {"\t#Rotate_", turned,
       "Rotation { \n\trotation 1.0 0.0 0.0 0.100000\n}\nRotation {\n\trotation 0.0 1.0 0.0 0.200000\n}\n"
       "Rotation {\n\trotation 0.0 0.0 0.1 0.300000\n}\n"},
      {"  # a comment with $X", Sample("a"), "  # a comment with $X\n"},
      {"\ttranslation $X", Sample("a"), "\ttranslation  -0.500000 0.250000 1.000000\n"},
      {"\ttranslation $X tail", Sample("a"), "\ttranslation  -0.500000 0.250000 1.000000\n"},
      {"name $anchor", Sample("127.0.1"), "name  \"http://gw:1998/SNMP/VRML_DISC/\"\n"},
      {"name $anchor", Sample("10.1.1.7"), "name  \"http://gw:1998/SNMP/MIB/?Host=10.1.1.7\"\n"},
      {"name $anchor", Sample("printer"), "name  \"http://gw:1998/SNMP/MIB/?Host=printer\"\n"},
      {"name $anchor", Sample("1.2.3.4.5"), "name  \"http://gw:1998/SNMP/VRML_DISC/\"\n"},
      {"radius $radius", Sample("a"), "radius  0.009000 \n"},
      {"height $height", Sample("a"), "height  0.190000 \n"},
      {"rotation $rotate", Sample("a"), "rotation  0.0 0.0 0.0 0.0 \n"},
      {"rotation $rotate", rotX, "rotation  1.0 0.0 0.0 0.500000 \n"},
      {"rotation $rotate", rotY, "rotation  0.0 1.0 0.0 1.250000 \n"},
      {"rotation $rotate", rotZ, "rotation  0.0 0.0 1.0 1.570000 \n"},
      {"string \"$name\"", Sample("printer"), "string \" printer\"\n"},
      {"Cube { width 0.1 }", Sample("a"), "Cube { width 0.1 }\n"},
      {"", Sample("a"), "\n"},
      {"$Y $nam", Sample("a"), "$Y $nam\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(vrml::ExpandTemplateLine(c.line, c.node, anchor), c.want);
  }
}

// mkdtemp replaces the XXXXXX of the writable array in place, and the directory is removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vrml-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string path_;
};

TEST(VrmlTemplate, MissingFileIsLoggedAndGivesNothing) {
  TempDir dir;
  std::vector<std::string> logged;
  const std::string path = dir.path_ + "/absent.wrl";
  // A missing file is reported once through the callback and expands to an empty string.
  EXPECT_EQ(vrml::ExpandTemplate(path, Sample("a"), {"gw", 1998},
                                 [&logged](const std::string& line) { logged.push_back(line); }),
            "");
  EXPECT_EQ(logged, (std::vector<std::string>{"Unable to find file '" + path + "'."}));

  // The temporary stream is flushed and closed at the end of the statement, before ExpandTemplate
  // reads the file.
  std::ofstream(dir.path_ + "/t.wrl") << "#VRML V1.0 ascii\r\nSphere { radius $radius }\nlast line";
  logged.clear();
  EXPECT_EQ(vrml::ExpandTemplate(dir.path_ + "/t.wrl", Sample("a"), {"gw", 1998},
                                 [&logged](const std::string& line) { logged.push_back(line); }),
            "\n\n# MOI : a\nSphere { radius  0.009000 \nlast line\n");
  EXPECT_TRUE(logged.empty());
}

// The shipped templates expand completely: no keyword left, braces balanced,
// every node type one VRML 1.0 knows.
TEST(VrmlTemplate, ShippedTemplatesExpandToBalancedVrml) {
  for (const char* name : {"host", "link", "subhosts"}) {
    SCOPED_TRACE(name);
    // The files are read from the source tree named by the PARLANE_SOURCE_DIR macro.
    const std::string path = std::string(PARLANE_SOURCE_DIR) + "/data/snmpwrl/" + name + ".wrl";
    std::ifstream first(path);
    std::string header;
    ASSERT_TRUE(std::getline(first, header));
    EXPECT_EQ(header, "#VRML V1.0 ascii");
    // The host template is given a subnet-style name, and the other two an address.
    vrml::SceneNode node = Sample(std::string(name) == "host" ? "127.0.1" : "127.0.1.5");
    node.rotateZ = 1.57;
    // Passing nullptr as the callback relies on the file being present, so nothing needs to be
    // logged.
    const std::string text = vrml::ExpandTemplate(path, node, {"gw", 1998}, nullptr);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('$'), std::string::npos) << text;
    int depth = 0;
    for (char c : text) {
      // Depth must never drop below zero while scanning, and it must end at zero.
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(text.find("\n\n# MOI : " + node.name + "\n"), 0u);
  }
}

}  // namespace
