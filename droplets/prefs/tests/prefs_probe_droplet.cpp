// Test droplet "/TEST/Prefs": calls the preference services through
// Proxy::CallLocalService, as page droplets do, and prints what they returned,
// so that tests see the services of the real droplets in the real proxy (the
// operations are listed above Answer). It also offers the section reader
// "ReadProbeCount", which counts its calls per user and holds the reading
// thread for 300 ms, so that concurrent callers arrive while a file is read.
#include <chrono>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DropletApi.h"
#include "PrefsHtml.h"
#include "PrefsSnmp.h"
#include "PrefsSupport.h"
#include "Proxy.h"

namespace {

constexpr int kStormThreads = 8;
constexpr auto kReaderHold = std::chrono::milliseconds(300);
// Storm thread i asks i x 40 ms after the start: callers keep arriving while
// a file is being read.
constexpr auto kStormSpacing = std::chrono::milliseconds(40);

std::mutex g_countMutex;
std::map<std::string, int> g_reads;

const char* ProfileOf(const char* query) {
  return query != nullptr && std::strcmp(query, "(null)") == 0 ? nullptr : query;
}

std::string Status(const char* name, int value) { return std::string(name) + "=" + std::to_string(value); }

// "[text]" or "(null)".
std::string Shown(const char* text) { return text != nullptr ? std::string("[").append(text).append("]") : "(null)"; }

std::string AskText(const char* service, const char* profile, bool header) {
  HTMLRequestRecord request{nullptr, nullptr, profile, 7};
  int rc = GetProxy()->CallLocalService(service, &request, nullptr);
  return Status("rc", rc) + " " + Status("error", request.error) + " text=" +
         Shown(header ? request.header : request.footer) + "\n";
}

std::string AskRoots(const char* profile) {
  RootsRequestRecord request{profile, nullptr, 7};
  int rc = GetProxy()->CallLocalService("GetSNMPRoots", &request, nullptr);
  std::string out = Status("rc", rc) + " " + Status("error", request.error) + "\n";
  if (request.roots == nullptr) return out;
  for (int i = 0; i < kMaxDiscoveryRoots; ++i) {
    const AddrEntry& entry = request.roots[i];
    if (entry.netName == nullptr && entry.subnetCount == 0) continue;
    out += "net " + std::to_string(i) + " " + Shown(entry.netName) + "\n";
    for (int s = 0; entry.GetSubnet(s) != nullptr; ++s) out += "subnet " + Shown(entry.GetSubnet(s)) + "\n";
  }
  return out;
}

std::string AskRead(const char* text) {
  std::vector<char> copy;
  if (text != nullptr) copy.assign(text, text + std::strlen(text) + 1);
  char* input = text != nullptr ? copy.data() : nullptr;
  int rc = GetProxy()->CallLocalService("ReadUserPrefFile", input, nullptr);
  return Status("rc", rc) + " text=" + Shown(input) + "\n";
}

// Header, then footer, then roots, in this order.
std::string AskAll(const char* profile) {
  std::string out = AskText("GetHTMLHeader", profile, true);
  out += AskText("GetHTMLFooter", profile, false);
  out += AskRoots(profile);
  return out;
}

std::string Storm(const char* profile) {
  std::vector<std::string> answers(kStormThreads);
  std::latch start(kStormThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStormThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      std::this_thread::sleep_for(i * kStormSpacing);
      answers[i] = AskAll(profile);
    });
  for (std::thread& t : threads) t.join();
  std::string out;
  for (const std::string& answer : answers) out += answer + "----\n";
  return out;
}

std::string Count(const char* user) {
  std::lock_guard<std::mutex> lock(g_countMutex);
  auto it = g_reads.find(user != nullptr ? user : "");
  return Status("reads", it != g_reads.end() ? it->second : 0) + "\n";
}

// An icon tag as the pages write it, reporting a failure to load.
std::string Icon(const char* name) {
  return std::string("<IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/") + name +
         ".gif onerror=\"document.body.insertAdjacentText('beforeend', ' BROKEN-IMAGE ' + this.src)\">";
}

std::string Page(const char* profile) {
  HTMLRequestRecord request{nullptr, nullptr, profile, 0};
  GetProxy()->CallLocalService("GetHTMLHeader", &request, nullptr);
  GetProxy()->CallLocalService("GetHTMLFooter", &request, nullptr);
  // Links as on the MIB pages of the demo agent.
  const std::string mibUrl = "/SNMP/MIB?Host=127.0.0.2";
  std::string page = "<TITLE>Preferences</TITLE>\n<BODY>\n";
  if (request.header != nullptr) page += ExpandMibUrl(request.header, mibUrl);
  page += "<H2> " + Icon("Earth") + " MIB groups </H2>\n<PRE><hr>\n<H4>\n";
  page += "<A HREF=\"#\">" + Icon("TinyFolder") + " system</A> [7 elements]\n";
  page += "<A HREF=\"#\">" + Icon("TinyDocument") + " sysDescr</A> [Linux]\n";
  page += "</H4>\n\n<hr>\n</PRE>\n<H2> " + Icon("Keyb") + " sysContact.0 </H2><hr>\n";
  page += "<H2> " + Icon("NoAccess") + " SNMP error: timeout</H2><H4><hr><br>";
  page += "<b> " + Icon("SmilingBomb") + " Problem: </b>  <ul>\n";
  page += "<li> The answer has not been received within the expected time.\n </ul> <p>";
  page += "<br><b> " + Icon("Remember") + " Solution: </b> <ul>\n";
  page += "<li> Re-issue the operation or use a different community name.\n</ul><hr>\n";
  if (request.footer != nullptr) page += ExpandMibUrl(request.footer, mibUrl);
  return page + "</BODY>\n";
}

// Sub-paths (the query is the text passed in; "(null)" passes null):
//   header, footer  "GetHTMLHeader"/"GetHTMLFooter": "rc=R error=E text=[T]" or "text=(null)"
//   roots           "GetSNMPRoots": "rc=R error=E", then "net I [name]" and "subnet [prefix]" lines
//   read            "ReadUserPrefFile" on a copy exactly as long as the text: "rc=R text=[T after]"
//   storm           8 threads ask header, footer and roots, thread i 40 ms x i after the
//                   start; their answers, each followed by "----"
//   count           "reads=N": how often the section [ProbeCount] of the user's file was read
//   page            an HTML page decorated as the page droplets do (title, the user's
//                   header, every icon where the pages show it, the footer); an image
//                   that fails to load adds "BROKEN-IMAGE <src>" to the page text
std::string Answer(const std::string& op, const char* query) {
  const char* profile = ProfileOf(query);
  if (op == "header") return AskText("GetHTMLHeader", profile, true);
  if (op == "footer") return AskText("GetHTMLFooter", profile, false);
  if (op == "roots") return AskRoots(profile);
  if (op == "read") return AskRead(profile);
  if (op == "storm") return Storm(profile);
  if (op == "count") return Count(profile);
  if (op == "page") return Page(profile);
  return "unknown operation\n";
}

void Serve(int socket, char* subPath, char* query, int /*port*/) {
  std::string body = Answer(subPath != nullptr ? subPath : "", query);
  GetProxy()->SendString(socket, "HTTP/1.0 200 OK\n\n");
  GetProxy()->SendString(socket, body.c_str());
}

int ReadProbeCount(void* input, void* /*output*/) {
  auto* section = static_cast<SectionReaderRecord*>(input);
  if (section == nullptr || section->user == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(g_countMutex);
    ++g_reads[section->user];
  }
  std::this_thread::sleep_for(kReaderHold);
  return 0;
}

LocalService localServices[] = {
    {ReadProbeCount, "ReadProbeCount", "Counts the readings of [ProbeCount] sections", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "/TEST/Prefs", "Empty Field", nullptr, nullptr, Serve, localServices, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
