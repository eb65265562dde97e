// Diagnostics of the compiler: a source position and the one exception type
// that carries a refusal up to the driver. The compiler stops at the first
// error, so an error is thrown where it is found and caught once in
// compileSources(); nothing else in the program throws on purpose.
// Message form: "<file>:<line>: error: <text>".
#pragma once

#include <stdexcept>
#include <string>

namespace orvasnc {

struct SourceLoc {
  std::string file;
  int line = 0;
};

class CompileError : public std::runtime_error {
 public:
  CompileError(const SourceLoc& loc, const std::string& message)
      : std::runtime_error(format(loc, message)) {}

  static std::string format(const SourceLoc& loc, const std::string& message) {
    if (loc.file.empty()) return "error: " + message;
    return loc.file + ":" + std::to_string(loc.line) + ": error: " + message;
  }
};

[[noreturn]] inline void fail(const SourceLoc& loc, const std::string& message) {
  throw CompileError(loc, message);
}

}  // namespace orvasnc
