// pref_file.cpp: libFuzzer target of the user preference files.
//
// The proxy runs in-process in a scratch runtime directory whose Droplets
// directory holds the three preference droplets. Each input is the file
// cfg/users/fuzz.cfg; the page services ask for the user "fuzz" as pages do
// ("GetHTMLHeader", "GetHTMLFooter", "GetSNMPRoots"), which has the file read
// through "ReadUserPrefFile" and its sections handed to their readers; what
// they hand back is read to the end. The droplets are then reloaded (unloaded,
// their term run, and loaded again on the next use), so that every input is
// read by fresh droplets and nothing is kept from one input to the next (the
// modules themselves stay mapped).
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "PrefsHtml.h"
#include "PrefsSnmp.h"
#include "Proxy.h"
#include "fuzz_fixture.h"

namespace {

const char* const kDroplets[] = {"prefs", "prefshtml", "prefssnmp"};

Proxy* Start() {
  const std::string& dir = fuzz::RunDir("prefs");
  fuzz::MakeDirs(dir + "/Droplets");
  fuzz::MakeDirs(dir + "/cfg/users");
  for (const char* d : kDroplets) {
    std::string built = fuzz::ProgramDir() + "/droplets/" + d + ".dll";
    if (symlink(built.c_str(), (dir + "/Droplets/" + d + ".dll").c_str()) != 0) std::abort();
    // The fuzzer keeps the coverage counters of a loaded module: the module
    // must stay mapped when the proxy unloads it (its init and term still run).
    if (dlopen(built.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) == nullptr) std::abort();
  }
  if (chdir(dir.c_str()) != 0) std::abort();
  return fuzz::StartProxy();
}

// Reads a text handed back to the end, so that a text without its
// terminator or in freed memory is caught.
size_t Touch(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Proxy* proxy = Start();
  if (size > 65536) return 0;
  fuzz::WriteFile("cfg/users/fuzz.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
  HTMLRequestRecord html{nullptr, nullptr, "usrProfile=fuzz", 0};
  proxy->CallLocalService("GetHTMLHeader", &html, nullptr);
  proxy->CallLocalService("GetHTMLFooter", &html, nullptr);
  size_t total = Touch(html.header) + Touch(html.footer);
  RootsRequestRecord roots{"fuzz.cfg", nullptr, 0};
  proxy->CallLocalService("GetSNMPRoots", &roots, nullptr);
  for (int i = 0; roots.roots != nullptr && i < kMaxDiscoveryRoots; ++i) {
    total += Touch(roots.roots[i].netName);
    for (int s = 0; s < kMaxSubnetsPerNet; ++s) total += Touch(roots.roots[i].GetSubnet(s));
  }
  if (total > 1u << 30) std::abort();  // keeps the reads above from being left out
  proxy->ReloadTools();
  return 0;
}
