// Test droplet "TestServices": service-only, with local and remote services.
//
// Local: "TestUpper" (input: text, output: a buffer as long as the input + 1,
// receives the text in capitals; result 0) and "TestCount" (output: int*,
// receives how many times it was called since the droplet was loaded).
// Remote: "RemoteEcho" replies with its input unchanged; "RemoteSilent" gives
// no reply. init and term log "TestServices init" and "TestServices term".
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "DropletApi.h"
#include "Proxy.h"

namespace {

std::atomic<int> g_calls{0};

int Upper(void* input, void* output) {
  const char* in = static_cast<const char*>(input);
  char* out = static_cast<char*>(output);
  if (in == nullptr || out == nullptr) return -1;
  size_t n = std::strlen(in);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
  out[n] = '\0';
  return 0;
}

int Count(void*, void* output) {
  int calls = ++g_calls;
  if (output != nullptr) *static_cast<int*>(output) = calls;
  return 0;
}

int RemoteEcho(InParam* in, OutParam* out, int) {
  std::string input(in->input != nullptr ? in->input : "", static_cast<size_t>(in->inputLength));
  FillResponse(out, input.c_str());
  return 0;
}

int RemoteSilent(InParam*, OutParam* out, int) {
  FillResponse(out, nullptr);
  return 0;
}

int Init() {
  g_calls = 0;
  GetProxy()->LogMsg("TestServices init");
  return 0;
}

int Term() {
  GetProxy()->LogMsg("TestServices term");
  return 0;
}

LocalService localServices[] = {
    {Upper, "TestUpper", "Upper-cases a text", "char* - text", "char* - buffer", "int - 0, -1 for null"},
    {Count, "TestCount", "Counts its calls", "void* - Not used", "int* - calls so far", "int - It is always 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

RemoteService remoteServices[] = {
    {RemoteEcho, "RemoteEcho", "Replies with its input", "text", "the same text"},
    {RemoteSilent, "RemoteSilent", "Gives no reply", "ignored", "none"},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "TestServices", "Empty Field", Init, Term, nullptr, localServices, remoteServices,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
