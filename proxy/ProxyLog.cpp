// Log lines of the proxy core: "[dd/mm/yy-hh:mm:ss] message" on the console.
//
// Each line is put together first and written with a single fwrite, then
// flushed at once, so lines of several threads never interleave and a reader
// of a redirected console (or of the access log, which a test or an operator
// reads while the proxy runs) sees each line as soon as it is logged. Every
// field has two digits: yy is the year modulo 100 ("26" in 2026).
//
// The access log takes a line per request, so a line costs little: each
// thread keeps the stamp of the current second and its line buffer, and
// works out the local time only when the second changes.
#include <cstdarg>
#include <cstdio>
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

// LogStamp of the local time now, worked out once a second per thread.
const std::string& StampOfNow() {
  thread_local time_t shownSecond = 0;
  thread_local std::string stamp;
  const time_t now = time(nullptr);
  if (stamp.empty() || now != shownSecond) {
    tm local{};
    localtime_r(&now, &local);
    stamp = Proxy::LogStamp(local);
    shownSecond = now;
  }
  return stamp;
}

}  // namespace

void Proxy::WriteLogEntry(FILE* stream, const char* message) {
  if (stream == nullptr) return;
  thread_local std::string line;  // keeps its capacity from line to line
  line = StampOfNow();
  line += ' ';
  line += message != nullptr ? message : "";
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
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
