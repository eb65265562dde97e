// Droplet "/SNMP/EXPORT": an agent's variables for Prometheus.
//
//   /SNMP/EXPORT?target=<host>&module=<name>[&community=..][&version=1|2c]
//                [&timeout=<seconds>][&port=<n>]
//
// walks the module's subtrees (cfg/export.cfg) on the agent and answers
// with the page of Prometheus's text format (version 0.0.4), ending with the
// scrape's own duration and variable count. A scrape that cannot be
// completed answers with an error status and a one-line reason, never with
// part of a page: 400 for a request it cannot serve, 500 for a configuration
// it cannot read, 503 when the agent does not answer and 502 when it answers
// with an error or something unusable. Version 2c (and its 64-bit counters)
// is the default, time-out 5 seconds, community "public", port 161.
#include <chrono>
#include <cstdlib>
#include <string>

#include "BatchDroplet.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "ExportConfig.h"
#include "ExportPage.h"
#include "ExportWalk.h"
#include "Proxy.h"
#include "oidtree.h"
#include "snmpmessage.h"

namespace {

constexpr char kConfigFile[] = "cfg/export.cfg";
constexpr int kDefaultTimeout = 5;
constexpr int kMaxTimeout = 60;

void Send(int socket, const std::string& text) {
  if (Proxy* proxy = GetProxy()) proxy->SendString(socket, text.c_str());
}

void SendError(int socket, int status, const char* reason, const std::string& why) {
  Send(socket, "HTTP/1.0 " + std::to_string(status) + " " + reason +
                   "\nContent-Type: text/plain; charset=utf-8\nCache-Control: no-store\n\n" + why + "\n");
}

// The request's fields; the first of a name counts.
struct ExportRequest {
  std::string target;
  std::string module;
  AgentParameters agent;
  SnmpVersion version = SnmpVersion::kV2c;
};

// Reads the query; on a fault answers 400 and returns false.
bool ReadRequest(int socket, const char* query, ExportRequest& request) {
  const std::vector<BatchField> fields = SplitFields(DecodeUrlText(query));
  request.agent.timeout = kDefaultTimeout;
  const auto number = [&](const char* name, int low, int high, int* out) {
    const std::optional<std::string> text = FieldValue(fields, name);
    if (!text) return true;
    const std::optional<int> value = LeadingInt(*text);
    if (!value || std::to_string(*value) != *text || *value < low || *value > high) {
      SendError(socket, 400, "Bad Request",
                std::string("Invalid ") + name + " '" + *text + "' (" + std::to_string(low) + " to " +
                    std::to_string(high) + ")");
      return false;
    }
    *out = *value;
    return true;
  };
  request.target = FieldValue(fields, "target").value_or("");
  request.module = FieldValue(fields, "module").value_or("");
  if (request.target.empty() || request.module.empty()) {
    SendError(socket, 400, "Bad Request", "The query needs target=<agent host> and module=<module name>");
    return false;
  }
  request.agent.community = FieldValue(fields, "community").value_or("public");
  if (const std::optional<std::string> version = FieldValue(fields, "version")) {
    const std::optional<SnmpVersion> parsed = ParseSnmpVersion(*version);
    if (!parsed) {
      SendError(socket, 400, "Bad Request", "SNMP version '" + *version + "' is not supported: use 1 or 2c");
      return false;
    }
    request.version = *parsed;
  }
  return number("timeout", 1, kMaxTimeout, &request.agent.timeout) && number("port", 1, 65535, &request.agent.port);
}

std::string ModuleNames(const ExportConfig& config) {
  std::string names;
  for (const auto& [name, module] : config.modules) names += (names.empty() ? "" : ", ") + name;
  return names;
}

void ServeExport(int socket, char*, char* query, int) {
  const auto start = std::chrono::steady_clock::now();
  ExportRequest request;
  if (!ReadRequest(socket, query, request)) return;
  std::string problem;
  const std::optional<ExportConfig> config = LoadExportConfig(kConfigFile, &problem);
  if (!config) return SendError(socket, 500, "Internal Server Error", "Export configuration: " + problem);
  const auto module = config->modules.find(request.module);
  if (module == config->modules.end()) {
    return SendError(socket, 400, "Bad Request",
                     "Unknown module '" + request.module + "' (" + kConfigFile + " has " + ModuleNames(*config) + ")");
  }
  StartSnmpCore();
  CoreLease lease;
  if (lease.Problem() != nullptr) return SendError(socket, 500, "Internal Server Error", lease.Problem());
  const std::optional<std::string> address = ResolveAgentAddress(request.target, &problem);
  if (!address) return SendError(socket, 400, "Bad Request", "Unknown host '" + request.target + "': " + problem);
  const AgentTarget agent{request.target, *address, request.agent};
  const ExportWalk walk = WalkModule(*lease.Tree(), *lease.Endpoint(), agent, request.version, module->second);
  lease.Release();
  if (!walk.problem.empty()) {
    const bool silent = walk.problem.rfind("No response", 0) == 0;
    return SendError(socket, silent ? 503 : 502, silent ? "Service Unavailable" : "Bad Gateway", walk.problem);
  }
  std::string page = RenderExportPage(*lease.Tree(), module->second, walk.variables);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  page += RenderScrapeSeries(took.count(), walk.variables.size());
  Send(socket, "HTTP/1.0 200 OK\nContent-Type: text/plain; version=0.0.4; charset=utf-8\nCache-Control: no-store\n"
               "Content-Length: " + std::to_string(page.size()) + "\n\n" + page);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/SNMP/EXPORT", ServeExport);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
