// Log lines of the proxy core: "[dd/mm/yy-hh:mm:ss] message" on the console.
//
// Each line is written with a single fprintf and flushed at once, so lines of
// several threads never interleave and a reader of a redirected console sees
// each line as soon as it is logged. yy is the year less 1900 (125 in 2025).
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "Proxy.h"
#include "ProxyInternal.h"
#include "StringFormat.h"

void Proxy::WriteLogEntry(FILE* stream, const char* message) {
  if (stream == nullptr) return;
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  std::fprintf(stream, "[%2.2d/%2.2d/%2.2d-%2.2d:%2.2d:%2.2d] %s\n", t.tm_mday, t.tm_mon + 1, t.tm_year, t.tm_hour,
               t.tm_min, t.tm_sec, message != nullptr ? message : "");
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
