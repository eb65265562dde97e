// Writes the metatable of one module and the tables around it (symbol
// index, imports, exports) in the record layouts of the syntax metadata
// file (asn1/meta_layout.h, shared with the toolkit that reads it);
// README.md lists every record. Names go into one string pool shared
// by all modules of the file, each distinct text once, so that equal names
// have equal offsets (an EXTERNAL SYMBOL record is matched to its import
// entry by those offsets).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model.h"

namespace orvasnc {

// NUL-terminated names, each stored once, in the order first interned.
class StringPool {
 public:
  uint32_t intern(const std::string& text);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::map<std::string, uint32_t> offsets_;
};

struct ModuleBlock {
  std::vector<uint8_t> metatable;
  std::vector<uint32_t> symbols;                  // record offsets, sorted by name
  std::vector<std::array<uint32_t, 2>> imports;   // module name, symbol name (pool offsets)
  std::vector<std::array<uint32_t, 2>> exports;   // symbol name, record offset
  uint32_t name = 0;
  uint32_t attribute = 0;                         // bit 0: IMPLICIT TAGS
};

// Builds the block of `module`. Throws CompileError for a value or
// constraint that has no record form.
ModuleBlock emitModule(const Program& program, const Module& module, StringPool& pool);

}  // namespace orvasnc
