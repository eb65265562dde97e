// vrml_proxy_test.cpp: "/SNMP/VRML_DISC" in the real proxy against net-snmp
// agents on two /24 subnets: 127.0.1.5 and 127.0.1.9 (a ring), 127.0.2.5 and
// 127.0.2.9 (a star), from the test's own ./cfg/SNMPDiscovery.cfg.
//
// The scene is read back node by node: each template expansion starts with
// "# MOI : <name>" and holds one "translation x y z" line, so positions are
// checked to the six decimals the scene is written with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "discovery_test_support.h"
#include "testkit.h"

namespace {

using discoverytest::Body;

// Each network name sits on a line of its own and is followed by its subnet lines, each a prefix
// and a layout word. "Lab" joins a ring on 127.0.1.* and a star on 127.0.2.*, while "Solo" holds
// only the star.
const char kConfig[] =
    "# test networks\n"
    "Lab\n"
    "127.0.1.* ring\n"
    "127.0.2.* star\n"
    "Solo\n"
    "127.0.2.* star\n";

// One template expansion of the scene. The coordinates stay NaN until a translation line is read,
// so a node without one can be told apart from one placed at 0.
struct Node {
  std::string name;
  double x = NAN, y = NAN, z = NAN;
  std::string text;
};

// Splits the scene at its "# MOI : " lines.
std::vector<Node> Nodes(const std::string& scene) {
  // Lines before the first "# MOI : " marker belong to no node and are dropped.
  std::vector<Node> nodes;
  std::istringstream in(scene);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# MOI : ", 0) == 0) {
      nodes.push_back(Node{line.substr(8), NAN, NAN, NAN, ""});
      continue;
    }
    if (nodes.empty()) continue;
    nodes.back().text += line + "\n";
    double x, y, z;
    // Only the first translation of a node is kept, because the NaN check stops later, nested
    // translations from overwriting it. The leading space in the format matches any indentation.
    if (std::sscanf(line.c_str(), " translation %lf %lf %lf", &x, &y, &z) == 3 && std::isnan(nodes.back().x)) {
      nodes.back().x = x;
      nodes.back().y = y;
      nodes.back().z = z;
    }
  }
  return nodes;
}

// Nodes are sorted by the shape their text holds: a Cube is a subnet, a Sphere is an agent, and
// the test counts any other node as a bar.
bool IsSubnet(const Node& n) { return n.text.find("Cube") != std::string::npos; }
bool IsAgent(const Node& n) { return n.text.find("Sphere") != std::string::npos; }

class VrmlProxy : public testing::Test {
 protected:
  // Without net-snmp the pointers stay null, and SetUp then skips every test before any of them is
  // used. The four agents are started before the proxy that will scan them.
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    dir_ = new testkit::RunDir();
    dir_->write("cfg/SNMPDiscovery.cfg", kConfig);
    for (const char* address : {"127.0.1.5", "127.0.1.9", "127.0.2.5", "127.0.2.9"}) {
      agents_.push_back(new testkit::SnmpAgent(address));
    }
    proxy_ = new discoverytest::RunningProxy(*dir_);
  }
  // The proxy is deleted first, so it stops before the agents it talks to go away.
  static void TearDownTestSuite() {
    delete proxy_;
    for (auto* a : agents_) delete a;
    agents_.clear();
    delete dir_;
  }
  void SetUp() override {
    if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
    for (auto* a : agents_) ASSERT_TRUE(a->Ready()) << a->address();
    ASSERT_TRUE(proxy_->ready()) << proxy_->process().Output();
  }

  static testkit::RunDir* dir_;
  static std::vector<testkit::SnmpAgent*> agents_;
  static discoverytest::RunningProxy* proxy_;
};

testkit::RunDir* VrmlProxy::dir_ = nullptr;
std::vector<testkit::SnmpAgent*> VrmlProxy::agents_;
discoverytest::RunningProxy* VrmlProxy::proxy_ = nullptr;

std::string HostName() {
  char name[256] = {};
  // The buffer is zero-filled and only size - 1 bytes are passed, so the name stays terminated
  // even when it is cut short.
  gethostname(name, sizeof name - 1);
  return name;
}

TEST_F(VrmlProxy, TwoSubnetsRingAndStar) {
  double seconds = 0;
  const std::string reply = proxy_->Get("/SNMP/VRML_DISC/?Net=Lab&timeout=1", &seconds);
  std::printf("/SNMP/VRML_DISC of two /24 with timeout=1: %.2f s\n", seconds);
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\nContent-type: x-world/x-vrml\n", 0), 0u) << reply;
  const std::string scene = Body(reply);
  ASSERT_EQ(scene.rfind("#VRML V1.0 ascii\n", 0), 0u) << scene;
  EXPECT_EQ(scene.find('$'), std::string::npos);
  int depth = 0;
  // Adds one for each '{' and takes one away for each '}'. Any unclosed or extra brace leaves a
  // depth other than 0.
  for (char c : scene) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
  EXPECT_EQ(depth, 0);

  const std::vector<Node> nodes = Nodes(scene);
  std::vector<Node> subnets, agents, bars;
  // The ternary picks which vector receives the node, so each node lands in exactly one group.
  for (const Node& n : nodes) (IsSubnet(n) ? subnets : IsAgent(n) ? agents : bars).push_back(n);
  ASSERT_EQ(subnets.size(), 2u) << scene;
  // Discovered in configuration order: 127.0.1 first.
  EXPECT_EQ(subnets[0].name, "127.0.1");
  // The two subnets sit symmetrically at x = -1/3 and x = +1/3, both on y = 0.
  EXPECT_NEAR(subnets[0].x, -1.0 / 3, 1e-6);
  EXPECT_EQ(subnets[1].name, "127.0.2");
  EXPECT_NEAR(subnets[1].x, 1.0 / 3, 1e-6);
  for (const Node& s : subnets) EXPECT_NEAR(s.y, 0, 1e-6);
  // The bar between the subnets: radius 0.01 at x = 0.
  int between = 0;
  for (const Node& b : bars) {
    if (b.text.find("radius  0.010000") == std::string::npos) continue;
    ++between;
    EXPECT_NEAR(b.x, 0.0, 1e-6);
    // The subnet centres are 2/3 apart, and the bar's height is 0.2 less than that (0.666667 - 0.2
    // = 0.466667). A 1.57 rad turn about z lays the VRML cylinder, which stands along y by
    // default, along the x axis.
    EXPECT_NE(b.text.find("height  0.466667"), std::string::npos) << b.text;
    EXPECT_NE(b.text.find("rotation  0.0 0.0 1.0 1.570000"), std::string::npos) << b.text;
  }
  EXPECT_EQ(between, 1);

  struct Want {
    std::string name;
    double x, y;
  };
  // Ring of two around -1/3: angles 0 and pi. Star around 1/3: the first in
  // the middle, the second on the circle at angle 0.
  const std::vector<Want> want = {{"127.0.1.5", -1.0 / 3 + 0.07, 0},
                                  {"127.0.1.9", -1.0 / 3 - 0.07, 0},
                                  {"127.0.2.5", 1.0 / 3, 0},
                                  {"127.0.2.9", 1.0 / 3 + 0.07, 0}};
  ASSERT_EQ(agents.size(), want.size()) << scene;
  // The expected order is the order of the agent nodes in the scene.
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(agents[i].name, want[i].name);
    EXPECT_NEAR(agents[i].x, want[i].x, 1e-6);
    EXPECT_NEAR(agents[i].y, want[i].y, 1e-6);
    // Each agent sphere carries a link to the MIB browser for its own address, on port 1998 of
    // this host.
    EXPECT_NE(agents[i].text.find("name  \"http://" + HostName() + ":1998/SNMP/MIB/?Host=" + want[i].name + "\""),
              std::string::npos)
        << agents[i].text;
  }
  EXPECT_NE(subnets[0].text.find("name  \"http://" + HostName() + ":1998/SNMP/VRML_DISC/\""), std::string::npos);
  // Bars: one between the subnets, two closing the ring of two, one spoke.
  EXPECT_EQ(bars.size(), 4u) << scene;
}

TEST_F(VrmlProxy, NetworkListWithoutNet) {
  const std::string reply = proxy_->Get("/SNMP/VRML_DISC/?timeout=4");
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\nContent-type: text/html\n", 0), 0u) << reply;
  EXPECT_EQ(Body(reply),
            "<TITLE> SNMP VRML Discovery</TITLE>\n<body>\n"
            "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Networks</H2> <PRE><H4><hr>\n"
            "<A HREF=\"/SNMP/VRML_DISC/?Net=Lab&timeout=4\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/TinyFolder.gif>Lab</A>\n"
            "<A HREF=\"/SNMP/VRML_DISC/?Net=Solo&timeout=4\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/TinyFolder.gif>Solo</A>\n");
}

TEST_F(VrmlProxy, MissingTemplateIsLoggedAndLeftOut) {
  // The template is moved away only for this one request and is put back at once, because the
  // proxy and its files are shared with the other tests. The log line may lag behind the reply, so
  // it is polled for up to five seconds.
  std::filesystem::rename(dir_->path() + "/snmpwrl/subhosts.wrl", dir_->path() + "/snmpwrl/subhosts.off");
  const std::string scene = Body(proxy_->Get("/SNMP/VRML_DISC/?Net=Solo&timeout=1"));
  std::filesystem::rename(dir_->path() + "/snmpwrl/subhosts.off", dir_->path() + "/snmpwrl/subhosts.wrl");
  EXPECT_TRUE(proxy_->process().WaitForLog("Unable to find file './snmpwrl/subhosts.wrl'.", std::chrono::seconds(5)))
      << proxy_->process().Output();
  const std::vector<Node> nodes = Nodes(scene);
  ASSERT_FALSE(nodes.empty()) << scene;
  EXPECT_EQ(nodes[0].name, "127.0.2");
  for (const Node& n : nodes) EXPECT_FALSE(IsAgent(n)) << n.name;
  EXPECT_EQ(nodes.size(), 2u);  // the subnet and the one spoke of its star of two
}

TEST_F(VrmlProxy, MissingConfigurationGivesAnEmptyReply) {
  // The configuration file is renamed only around the request. The reply expected is the empty
  // string, with not even an HTTP header.
  std::filesystem::rename(dir_->path() + "/cfg/SNMPDiscovery.cfg", dir_->path() + "/cfg/SNMPDiscovery.off");
  const std::string reply = proxy_->Get("/SNMP/VRML_DISC/?Net=Lab");
  std::filesystem::rename(dir_->path() + "/cfg/SNMPDiscovery.off", dir_->path() + "/cfg/SNMPDiscovery.cfg");
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(proxy_->process().WaitForLog("Unable to read configuration file 'discovery.cfg'.",
                                           std::chrono::seconds(5)))
      << proxy_->process().Output();
}

}  // namespace

int main(int argc, char** argv) {
  // This runs before InitGoogleTest, so the re-executed program gets the command-line arguments
  // unparsed and parses them itself.
  discoverytest::ReexecInPrivateNetwork(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
