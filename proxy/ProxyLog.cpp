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

std::string_view TextOfSecond(SecondText& kept, time_t now, LocalTimeFormat format) {
  if (kept.length == 0 || now != kept.second) {
    tm local{};
    localtime_r(&now, &local);
    kept.length = format(local, kept.text, sizeof kept.text);
    kept.second = now;
  }
  return {kept.text, kept.length};
}

namespace {

// LogStamp of the local time now, worked out once a second per thread.
std::string_view StampOfNow() {
  thread_local SecondText stamp;
  return TextOfSecond(stamp, time(nullptr), [](const tm& local, char* out, size_t room) {
    const std::string text = Proxy::LogStamp(local);
    const size_t length = std::min(text.size(), room - 1);
    std::memcpy(out, text.data(), length);
    return length;
  });
}

}  // namespace

void Proxy::WriteLogEntry(FILE* stream, const char* message) {
  if (stream == nullptr) return;
  const std::string_view stamp = StampOfNow();
  // The pieces go out under the stream's lock, as one fprintf would.
  flockfile(stream);
  std::fwrite(stamp.data(), 1, stamp.size(), stream);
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
