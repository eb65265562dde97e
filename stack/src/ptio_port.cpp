/*
 * Port specifications: the text that names the port of a listener or connection.
 *
 * Tried in order: "port.port.host", "port.port", "port.host", "port" (variant 2
 * takes the second port of a pair; a single port has none for it: 992), a tcp
 * service name (with the address of a host of the same name), then the built-in
 * names.  Port numbers are read strictly as 0..65535, so a number that does not fit
 * is not silently wrapped into another port.  "The local host" is 127.0.0.1.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "ptio_impl.h"

namespace parlane::ptio {
namespace {

struct BuiltinPort {
  const char* name;
  std::uint16_t port;
  std::uint16_t variant2_port;  // 0: the same port for every variant
};
constexpr BuiltinPort kBuiltinPorts[] = {
    {"MIBCTL", 10010, 0},      {"TRANCTL", 10011, 0},  {"TcPiNpUt", 10012, 0},
    {"DISCRIM", 10013, 10014}, {"RecMDSMU", 10015, 0}, {"XtIiNpUt", 10016, 0},
};

constexpr unsigned kSecondVariant = 2;

// Reads a port number at pos (leading blanks allowed, as scanf does); advances pos.
std::optional<std::uint16_t> read_port(std::string_view s, std::size_t& pos) {
  std::size_t p = pos;
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  const std::size_t start = p;
  unsigned long value = 0;
  while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
    value = value * 10 + static_cast<unsigned long>(s[p] - '0');
    if (value > 65535) return std::nullopt;
    ++p;
  }
  if (p == start) return std::nullopt;
  pos = p;
  return static_cast<std::uint16_t>(value);
}

bool read_dot(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '.') return false;
  ++pos;
  return true;
}

// The blank-free word at pos (what scanf's %s takes), or empty.
std::string_view read_word(std::string_view s, std::size_t pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  std::size_t end = pos;
  while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
  return s.substr(pos, end - pos);
}

// The numeric forms, in the order they are tried.
enum class Form { kNone, kPairHost, kPair, kPortHost, kPort };

struct NumericSpec {
  Form form = Form::kNone;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::string_view host;
};

NumericSpec read_numeric(std::string_view s) {
  NumericSpec f;
  std::size_t pos = 0;
  const auto first = read_port(s, pos);
  if (!first) return f;
  f.first = *first;
  f.form = Form::kPort;
  if (!read_dot(s, pos)) return f;
  const std::size_t after_dot = pos;
  if (const auto second = read_port(s, pos)) {
    f.second = *second;
    f.form = Form::kPair;
    if (read_dot(s, pos)) f.host = read_word(s, pos);
    if (!f.host.empty()) f.form = Form::kPairHost;
    return f;
  }
  f.host = read_word(s, after_dot);
  if (!f.host.empty()) f.form = Form::kPortHost;
  return f;
}

unsigned resolve_numeric(const NumericSpec& f, unsigned variant, PortSpec& out) {
  const bool pair = f.form == Form::kPair || f.form == Form::kPairHost;
  if (!pair && variant == kSecondVariant) return PTIO_NO_SECOND_PORT;
  out.port = (pair && variant == kSecondVariant) ? f.second : f.first;
  out.address = local_host();
  if (f.form == Form::kPairHost || f.form == Form::kPortHost) {
    if (!lookup_host(f.host, out.address)) return PTIO_NO_HOST;
  }
  return PTIO_OK;
}

unsigned resolve_name(const char* name, unsigned variant, PortSpec& out) {
  if (const servent* s = ::getservbyname(name, "tcp")) {
    out.port = ntohs(static_cast<std::uint16_t>(s->s_port));
    return lookup_host(name, out.address) ? PTIO_OK : PTIO_NO_HOST;
  }
  for (const auto& b : kBuiltinPorts) {
    if (std::strcmp(name, b.name) != 0) continue;
    out.address = local_host();
    out.port = (variant == kSecondVariant && b.variant2_port != 0) ? b.variant2_port : b.port;
    return PTIO_OK;
  }
  return PTIO_NO_SERVICE;
}

}  // namespace

bool lookup_host(std::string_view name, in_addr& out) {
  const std::string host(name);
  if (host.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(host[0])))
    return ::inet_aton(host.c_str(), &out) != 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

unsigned resolve_port(const char* portSpec, unsigned variant, PortSpec& out) {
  if (portSpec == nullptr || *portSpec == '\0') return PTIO_NO_SERVICE;
  const NumericSpec f = read_numeric(portSpec);
  if (f.form != Form::kNone) return resolve_numeric(f, variant, out);
  return resolve_name(portSpec, variant, out);
}

}  // namespace parlane::ptio
