// What the MIB browser page tests share: a proxy started in a private copy of
// the runtime directory, page requests over its HTTP port, and net-snmp's
// command-line tools as the reference for what the agent holds.
//
// Agents of these tests live on 127.0.0.80 to 127.0.0.89; each test that
// changes an agent has one of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace pagetest {

// The line every page starts with.
// Steps of the browser driver (tests/browser/drive.mjs) as JSON: one step
// with one argument or two, and the list of steps. Arguments are written as
// given (no JSON escaping), so they hold no quotes or backslashes.
inline std::string Step(const std::string& kind, const std::string& argument) {
  return "{\"" + kind + "\": \"" + argument + "\"}";
}
inline std::string Step(const std::string& kind, const std::string& a, const std::string& b) {
  return "{\"" + kind + "\": [\"" + a + "\", \"" + b + "\"]}";
}
inline std::string Steps(std::initializer_list<std::string> steps) {
  std::string json = "[";
  for (const std::string& s : steps) json += (json.size() > 1 ? ",\n " : "") + s;
  return json + "]";
}

inline const std::string kCharsetLine = "<META charset=\"utf-8\">\n";

// A proxy serving the page droplets from a fresh runtime directory.
class PageProxy {
 public:
  // prepare (if given) may change the runtime directory before the start.
  explicit PageProxy(const std::function<void(const std::string& dir)>& prepare = nullptr)
      : base_(testkit::FreeBasePort()) {
    if (prepare) prepare(dir_.path());
    process_ = std::make_unique<testkit::ProxyProcess>(dir_.path(),
                                                       std::map<std::string, std::string>{{"BASE_PORT",
                                                                                           std::to_string(base_)}});
    ready_ = process_->WaitForLog("Proxy ready to serve requests.");
  }
  bool ready() const { return ready_; }
  int httpPort() const { return base_ + 2; }
  std::string output() const { return process_->Output(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort()) + path;
  }

  // The body of the page at path (the reply after its header).
  std::string Page(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::string reply = testkit::HttpExchange(httpPort(), "GET " + path + " HTTP/1.0\r\n\r\n", timeout);
    for (const char* end : {"\r\n\r\n", "\n\n"}) {
      size_t at = reply.find(end);
      if (at != std::string::npos) return reply.substr(at + std::string(end).size());
    }
    return reply;
  }

 private:
  testkit::RunDir dir_;
  int base_;
  std::unique_ptr<testkit::ProxyProcess> process_;
  bool ready_ = false;
};

// The variables `snmpwalk -v<version> -On` finds in subtree, a line each,
// "oid = TYPE: value".
inline std::vector<std::string> Walk(const std::string& agent, const std::string& subtree,
                                     const std::string& version = "1") {
  std::string out =
      testkit::RunCommand("snmpwalk -v" + version + " -On -c public -t 2 " + agent + ":161 " + subtree);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    // Version 2c ends a walk at the end of the MIB with a line of its own.
    if (line.starts_with(".") && line.find("No more variables left") == std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// text without its line end and the double quotes net-snmp puts around strings.
inline std::string Unquoted(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

// The value net-snmp's snmpget -v<version> shows for oid (without quotes).
inline std::string GetValue(const std::string& agent, const std::string& oid, const std::string& version = "1") {
  return Unquoted(
      testkit::RunCommand("snmpget -v" + version + " -On -Oqv -c public -t 2 " + agent + ":161 " + oid));
}

// Every HREF target of the page that leads to a page of the MIB browser.
inline std::vector<std::string> BrowserLinks(const std::string& page) {
  std::vector<std::string> links;
  std::regex href("HREF=\"(/SNMP/GET[^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it)
    links.push_back((*it)[1]);
  return links;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// True when this process sees no network but loopback (a private network
// namespace), so a name lookup cannot leave the machine.
inline bool OnlyLoopback() {
  std::string routes = testkit::RunCommand("tail -n +2 /proc/net/route");
  return routes.find_first_not_of(" \n") == std::string::npos;
}

}  // namespace pagetest
