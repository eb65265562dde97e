// Log lines of the proxy core: "[dd/mm/yy-hh:mm:ss] message" on the console.
//
// Each line is written under the stream's lock and flushed at once, so lines
// of several threads never interleave and a reader of a redirected console
// (or of the access log, which a test or an operator reads while the proxy
// runs) sees each line as soon as it is logged. Every field has two digits:
// yy is the year modulo 100 ("26" in 2026).
//
// The access log takes a line per request, so a line costs little: each
// thread keeps the stamp of the current second and works out the local time
// only when the second changes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Proxy.h"
#include "ProxyInternal.h"
#include "StringFormat.h"

std::string Proxy::LogStamp(const std::tm& when) {
  // tm_year counts from 1900, a multiple of 100; the clock gives no year
  // before it, but a negative one must not print a minus sign either.
  const int year = (when.tm_year % 100 + 100) % 100;
  return orv::FormatString("[%2.2d/%2.2d/%2.2d-%2.2d:%2.2d:%2.2d]", when.tm_mday, when.tm_mon + 1, year,
                           when.tm_hour, when.tm_min, when.tm_sec);
}

namespace {

// Room for a stamp ("[dd/mm/yy-hh:mm:ss]" and its NUL).
constexpr size_t kStampSize = 24;

// The stamp of the current second, kept per thread. Plain characters, so
// that nothing of it is destroyed while the process ends (a line may be
// logged from the destructor of a static object).
struct SecondStamp {
  time_t second = 0;
  size_t length = 0;
  char text[kStampSize] = {};
};

// LogStamp of the local time now, worked out once a second per thread.
const SecondStamp& StampOfNow() {
  thread_local SecondStamp stamp;
  const time_t now = time(nullptr);
  if (stamp.length == 0 || now != stamp.second) {
    tm local{};
    localtime_r(&now, &local);
    const std::string text = Proxy::LogStamp(local);
    stamp.length = std::min(text.size(), sizeof stamp.text - 1);
    std::memcpy(stamp.text, text.data(), stamp.length);
    stamp.second = now;
  }
  return stamp;
}

}  // namespace

void Proxy::WriteLogEntry(FILE* stream, const char* message) {
  if (stream == nullptr) return;
  const SecondStamp& stamp = StampOfNow();
  // The pieces go out under the stream's lock, as one fprintf would.
  flockfile(stream);
  std::fwrite(stamp.text, 1, stamp.length, stream);
  std::fputc(' ', stream);
  if (message != nullptr) std::fputs(message, stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  funlockfile(stream);
}

void Proxy::LogMsg(const char* message) { WriteLogEntry(console_, message); }

void ProxyLog(const char* message) {
  Proxy* proxy = GetProxy();
  if (proxy != nullptr) {
    proxy->LogMsg(message);
  } else {
    Proxy::WriteLogEntry(stdout, message);
  }
}

void ProxyLogF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = orv::FormatStringV(format, args);
  va_end(args);
  ProxyLog(text.c_str());
}
