// Writes the metatable of one module and the tables around it (symbol
// index, imports, exports) in the record layouts of the syntax metadata
// file; README.md lists every record. Names go into one string pool shared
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

// Record kinds of the metatable.
namespace kind {
enum : uint8_t {
  ImplicitTag = 0, ExplicitTag = 1, TypeDefinition = 2, Integer = 3, ChoiceStart = 4, ChoiceAlternative = 5,
  ChoiceEnd = 6, Boolean = 7, Null = 8, BitString = 9, OctetString = 10, SequenceStart = 11, SequenceOf = 12,
  SetStart = 13, SetOf = 14, MandatoryElement = 15, OptionalElement = 16, DefaultElement = 17, ElementsEnd = 18,
  Any = 19, ObjectIdentifier = 20, Real = 21, Enumerated = 22, SymbolReference = 23, ExternalSymbol = 24,
  CharacterString = 25, Subtype = 26, ValueRange = 27, SizeConstraint = 28, AnyDefinedBy = 29,
  ResolutionTable = 30, ResolutionEntry = 31, NumberValue = 32, OidValue = 33, BooleanValue = 34, NullValue = 35,
  HexValue = 36, BitsValue = 37, CharsValue = 38, ValueDefinition = 39, Selection = 40, NamedNumber = 41,
};
}  // namespace kind

}  // namespace orvasnc
