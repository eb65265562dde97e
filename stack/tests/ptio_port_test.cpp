// Port specifications: numeric forms, variants, built-in names and failures.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "ptio_impl.h"
#include "stack_test_util.h"

namespace {

// One row of the resolution table: the spec and variant given to resolve_port, the code it must
// return and, only when that code is 0, the port and dotted IPv4 address the PortSpec must then
// hold.
struct PortCase {
  const char* portSpec;
  unsigned variant;
  unsigned code;
  int port;             // checked when code is 0
  const char* address;  // checked when code is 0
};

// The rows cover each built-in name, a single port, a port pair, a pair followed by a dotted
// address or "localhost", the top port 65535 and failing specs. Where no address follows the
// ports, the expected address is 127.0.0.1.
const PortCase kPortCases[] = {
    {"DISCRIM", 0, 0, 10013, "127.0.0.1"},
    {"DISCRIM", 2, 0, 10014, "127.0.0.1"},
    {"MIBCTL", 0, 0, 10010, "127.0.0.1"},
    {"MIBCTL", 2, 0, 10010, "127.0.0.1"},  // only DISCRIM has a second port
    {"TRANCTL", 0, 0, 10011, "127.0.0.1"},
    {"TcPiNpUt", 0, 0, 10012, "127.0.0.1"},
    {"RecMDSMU", 0, 0, 10015, "127.0.0.1"},
    {"XtIiNpUt", 0, 0, 10016, "127.0.0.1"},
    {"5000", 0, 0, 5000, "127.0.0.1"},
    {"5000", 2, 992, 0, nullptr},  // a single port has none for variant 2
    {"5000.5001", 0, 0, 5000, "127.0.0.1"},
    {"5000.5001", 2, 0, 5001, "127.0.0.1"},
    {"5000.5001.127.0.0.3", 0, 0, 5000, "127.0.0.3"},
    {"5000.5001.127.0.0.3", 2, 0, 5001, "127.0.0.3"},
    {"5000.5001.localhost", 2, 0, 5001, "127.0.0.1"},
    {"5000.localhost", 0, 0, 5000, "127.0.0.1"},
    {"5000.localhost", 2, 992, 0, nullptr},
    {"65535", 0, 0, 65535, "127.0.0.1"},
    {"5000.5001.1.2.3.4.5", 0, 990, 0, nullptr},  // not a dotted address
    {"5000.5001.9bad", 0, 990, 0, nullptr},
    {"5000.9bad", 2, 0, 9, "127.0.0.1"},  // as scanf reads "%hd.%hd": ports 5000 and 9
    {"65536", 0, 991, 0, nullptr},        // no such port, so taken as a (unknown) name
    {"NoSuchPortName", 0, 991, 0, nullptr},
    {"discrim", 0, 991, 0, nullptr},  // built-in names are case-sensitive
    {"", 0, 991, 0, nullptr},
};

// Each row runs under a trace naming its spec and variant, so a failure points to its row.
// ASSERT_EQ on the code keeps the port and address checks from reading an unfilled PortSpec.
TEST(PortSpecification, Resolves) {
  for (const auto& c : kPortCases) {
    SCOPED_TRACE(std::string(c.portSpec) + " variant " + std::to_string(c.variant));
    parlane::ptio::PortSpec out;
    ASSERT_EQ(parlane::ptio::resolve_port(c.portSpec, c.variant, out), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(out.port, c.port);
    // out.address is handed to inet_ntop as an AF_INET address, so it holds a network-order IPv4
    // address; INET_ADDRSTRLEN fits the longest dotted form.
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(::inet_ntop(AF_INET, &out.address, text, sizeof text), c.address);
  }
}

TEST(PortSpecification, NullIsUnknown) {
  parlane::ptio::PortSpec out;
  EXPECT_EQ(parlane::ptio::resolve_port(nullptr, 0, out), PTIO_NO_SERVICE);
}

// Listeners opened by name and by pair really listen on the ports those names give.
TEST(PortSpecification, ListenersTakeTheirPorts) {
  using stacktest::Frame;
  // FreePort never returns a port twice, so first and second differ and the pair names two
  // distinct ports.
  const int first = stacktest::FreePort();
  const int second = stacktest::FreePort();
  const std::string pair = std::to_string(first) + "." + std::to_string(second);
  struct Row {
    std::string portSpec;
    unsigned variant;
    int port;
  };
  // For a pair, variant 0 must listen on the first port and variant 2 on the second; DISCRIM gives
  // 10013 and 10014, as in the resolution table.
  const Row rows[] = {
      {"DISCRIM", 0, 10013}, {"DISCRIM", 2, 10014}, {pair, 2, second}, {pair, 0, first}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.portSpec + " variant " + std::to_string(row.variant));
    stacktest::HandleGuard listener;
    ASSERT_EQ(
        PTio_open(0, row.portSpec.c_str(), nullptr, PTIO_MODE_LISTENER, row.variant, listener.out()),
        0u);
    // A frame sent to the expected port coming out of this listener shows that the listener bound
    // that very port.
    stacktest::RawPeer peer(row.port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.Send(Frame("hello " + row.portSpec)));
    const auto got = stacktest::ReadEventually(listener.get());
    ASSERT_EQ(got.code, 0u);
    EXPECT_EQ(got.body, "hello " + row.portSpec);
  }
}

TEST(PortSpecification, SinglePortWithVariantTwoStoresNothing) {
  const std::string portSpec = std::to_string(stacktest::FreePort());
  int marker = 0;
  // sentinel only supplies a distinctive non-null value; it is never dereferenced. After each
  // failed open, h must still equal it.
  PTio_device* sentinel = reinterpret_cast<PTio_device*>(&marker);
  PTio_device* h = sentinel;
  EXPECT_EQ(PTio_open(0, portSpec.c_str(), nullptr, PTIO_MODE_LISTENER, 2, &h), PTIO_NO_SECOND_PORT);
  EXPECT_EQ(h, sentinel);
  // Variant 1 is refused for a spec that resolves, and this failure also leaves the output pointer
  // as it was.
  EXPECT_EQ(PTio_open(0, portSpec.c_str(), nullptr, PTIO_MODE_LISTENER, 1, &h), PTIO_UNSUPPORTED);
  EXPECT_EQ(h, sentinel);
}

}  // namespace
