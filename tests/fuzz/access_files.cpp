// access_files.cpp: libFuzzer target of the access control files ("passwd"
// and "urlProtection") and the decisions made from them.
//
// The input holds three parts separated by lines "%%": the "passwd" text,
// the "urlProtection" text, and request lines, each a Base64 credential, a
// blank and a URL (the credential may be empty: the line then starts with
// the blank). Both files are written into the proxy's scratch directory and
// read as at start-up (Proxy::ReadPasswordFile); then every request line (at
// most 16) is decided by Proxy::ClientAuthorized, with the droplet name and
// sub-path split off the URL at its second '/'. Without request lines a few
// fixed requests are decided.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Proxy.h"
#include "fuzz_fixture.h"

namespace {

constexpr size_t kMaxRequests = 16;
const char kSeparator[] = "\n%%\n";

// The next part of input (up to the separator or the end); input moves past it.
std::string_view NextPart(std::string_view& input) {
  size_t at = input.find(kSeparator);
  std::string_view part = input.substr(0, at == std::string_view::npos ? input.size() : at + 1);
  input = at == std::string_view::npos ? std::string_view() : input.substr(at + sizeof kSeparator - 1);
  return part;
}

Proxy* Start() {
  const std::string& dir = fuzz::RunDir("access");
  fuzz::MakeDirs(dir + "/Droplets");
  if (chdir(dir.c_str()) != 0) std::abort();
  return fuzz::StartProxy();
}

void Decide(Proxy* proxy, std::string_view line) {
  size_t blank = line.find(' ');
  std::string credential(line.substr(0, blank == std::string_view::npos ? line.size() : blank));
  std::string url(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
  size_t second = url.size() > 1 ? url.find('/', 1) : std::string::npos;
  std::string droplet = url.substr(0, second);
  std::string subPath = second == std::string::npos ? std::string() : url.substr(second + 1);
  proxy->ClientAuthorized(credential.c_str(), droplet.c_str(), subPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Proxy* proxy = Start();
  if (size > 65536) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile("passwd", NextPart(input));
  fuzz::WriteFile("urlProtection", NextPart(input));
  proxy->ReadPasswordFile();
  size_t decided = 0;
  while (!input.empty() && decided < kMaxRequests) {
    size_t end = input.find('\n');
    Decide(proxy, input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    ++decided;
  }
  if (decided == 0) {
    for (const char* line : {" /BATCH/SNMP_Set", "b3BlcmF0b3I6c2VjcmV0 /BATCH/SNMP_Set/host/1.3",
                             "b3BlcmF0b3I6d3Jvbmc= /SNMP/MIB", "YWRtaW4= /BATCH/SNMP_Get"})
      Decide(proxy, line);
  }
  return 0;
}
