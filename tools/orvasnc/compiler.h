// Driver of the offline ASN.1 compiler: module sources in, one syntax
// metadata file out. The file is the version line, the string pool shared
// by all modules, then one block per module in source order (README.md has
// the layout). Output is written to a temporary file beside the target and
// renamed into place, so a refused compilation leaves no output file.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "meta_layout.h"

namespace orvasnc {

// First line of every metadata file (without its newline).
inline constexpr const char* kVersionLine = META_VERSION_LINE;

struct CompileResult {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the whole file when ok
  std::string error;           // "<file>:<line>: error: <text>" when not ok
};

// Compiles sources given as (file name, text) pairs, in order. The file
// names only appear in messages.
CompileResult compileTexts(const std::vector<std::pair<std::string, std::string>>& sources);

// Reads and compiles the files at `paths`; an unreadable file is an error.
CompileResult compileFiles(const std::vector<std::string>& paths);

// Writes `bytes` to `path` through a temporary file and a rename. Returns
// false with `error` set when any step fails (the temporary file is removed).
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// The command line: "orvasnc -o <out.dat> <module.asn>...". Messages go to
// `err`. Returns the exit status: 0 written, 1 refused source (no output
// file remains), 2 wrong usage or an output that could not be written.
int runCompiler(const std::vector<std::string>& args, std::ostream& err);

}  // namespace orvasnc
