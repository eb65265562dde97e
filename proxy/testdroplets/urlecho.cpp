// Test droplet "/TEST/Echo": a URL handler that echoes what the proxy passed.
//
// The reply is "HTTP/1.0 200 OK", an empty line, then one line
// "subPath=[..] query=[..] port=[..]". A query "sleep=<ms>" delays the reply
// (to keep a request in flight); "call=<service>" calls that local service
// with the text "abc" and appends " call=<result> out=[<output>]";
// "rpc=<port>&svc=<service>&in=<text>" sends the elements <text> and "a&b" to
// that remote service of the proxy on 127.0.0.1:<port> and appends
// " rpc=<result> reply=[<decoded elements joined by '|'>]".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "DropletApi.h"
#include "Proxy.h"

namespace {

// The value of key=... in a query of key=value pairs joined by '&'.
std::string QueryValue(const char* query, const char* key) {
  std::string q = query != nullptr ? query : "";
  std::string k = std::string(key) + "=";
  size_t at = 0;
  while (at < q.size()) {
    size_t end = q.find('&', at);
    if (end == std::string::npos) end = q.size();
    if (q.compare(at, k.size(), k) == 0) return q.substr(at + k.size(), end - at - k.size());
    at = end + 1;
  }
  return "";
}

std::string CallRemote(Proxy* proxy, int port, const std::string& service, const std::string& input) {
  Message message;
  message.SetServiceName(service.c_str(), -1);
  message.AddElementToInput(input.c_str(), -1);
  message.AddElementToInput("a&b", -1);
  int rc = proxy->CallService(&message, "127.0.0.1", port, -1);
  std::string elements;
  message.ResetOutputScan();
  while (const char* element = message.GetNextOutputElement()) {
    if (!elements.empty()) elements += '|';
    elements += element;
  }
  return " rpc=" + std::to_string(rc) + " reply=[" + elements + "]";
}

void Serve(int socket, char* subPath, char* query, int port) {
  Proxy* proxy = GetProxy();
  std::string sleep = QueryValue(query, "sleep");
  if (!sleep.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep.c_str())));
  char line[1024];
  std::snprintf(line, sizeof line, "subPath=[%s] query=[%s] port=[%d]", subPath != nullptr ? subPath : "(null)",
                query != nullptr ? query : "(null)", port);
  std::string reply = std::string("HTTP/1.0 200 OK\n\n") + line;
  std::string service = QueryValue(query, "call");
  if (!service.empty()) {
    char input[] = "abc";
    char output[256] = "";
    int rc = proxy->CallLocalService(service.c_str(), input, output);
    reply += " call=" + std::to_string(rc) + " out=[" + output + "]";
  }
  std::string rpcPort = QueryValue(query, "rpc");
  if (!rpcPort.empty()) reply += CallRemote(proxy, std::atoi(rpcPort.c_str()), QueryValue(query, "svc"), QueryValue(query, "in"));
  reply += "\n";
  proxy->SendString(socket, reply.c_str());
}

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "/TEST/Echo", "Empty Field", nullptr, nullptr, Serve, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
