// Log lines of the proxy core: "[dd/mm/yy-hh:mm:ss] message" on the console.
//
// Each line is written with a single fprintf and flushed at once, so lines of
// several threads never interleave and a reader of a redirected console sees
// each line as soon as it is logged. Every field has two digits: yy is the
// year modulo 100 ("26" in 2026).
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

void Proxy::WriteLogEntry(FILE* stream, const char* message) {
  if (stream == nullptr) return;
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::fprintf(stream, "%s %s\n", LogStamp(local).c_str(), message != nullptr ? message : "");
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
