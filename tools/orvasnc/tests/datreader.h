// A small reader of syntax metadata files, written from the file layout
// alone and sharing no code with the compiler, so that tests can hold the
// compiler's output against the layout. readDat() splits a file into its
// fields; RecordDumper renders a definition's records as one line of text
// (the notation is described above dumpDefinition) and checks on the way
// that every end, next and follows offset points where the layout says.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace datreader {

struct Module {
  std::vector<uint8_t> metatable;
  std::vector<uint32_t> symbols;
  std::vector<std::array<uint32_t, 4>> imports;  // module, symbol, resolved module, resolved offset
  std::vector<std::array<uint32_t, 2>> exports;  // symbol, offset
  uint32_t name = 0;
  uint32_t attribute = 0;
};

struct File {
  std::string version;  // the first line without its newline
  std::string pool;
  std::vector<Module> modules;
};

// Splits `bytes` into the fields of a metadata file. Returns false with a
// reason when the file is truncated or a field is out of bounds.
bool readDat(const std::vector<uint8_t>& bytes, File& out, std::string& error);

// The NUL-terminated pool string at `offset` ("<bad name>" when outside).
std::string poolString(const File& f, uint32_t offset);

// Renders records as text. Throws std::runtime_error on a layout fault.
class RecordDumper {
 public:
  RecordDumper(const File& f, const Module& m) : file_(f), mod_(m) {}

  // Dump of the top-level definition at `offset` (kinds 2, 30 and 39).
  std::string dumpDefinition(uint32_t offset);

  // Offset of the top-level definition named `name`, found through the
  // symbol index; throws when absent.
  uint32_t find(const std::string& name) const;

  // Kinds of all records met by the dumps so far.
  const std::set<int>& kindsSeen() const { return kinds_; }

 private:
  uint8_t byte(uint32_t at) const;
  uint32_t word(uint32_t at) const;
  int32_t sword(uint32_t at) const { return static_cast<int32_t>(word(at)); }
  std::string nameAt(uint32_t at) const { return poolString(file_, word(at)); }
  uint8_t kindAt(uint32_t at);
  [[noreturn]] void fault(uint32_t at, const std::string& what) const;

  std::string type(uint32_t at, uint32_t& end);
  std::string constraintAt(uint32_t at, uint32_t& end);
  std::string entries(uint32_t at, uint32_t end);
  std::string value(uint32_t at, uint32_t& end);
  std::string named(uint32_t at, uint32_t end);

  const File& file_;
  const Module& mod_;
  std::set<int> kinds_;
};

}  // namespace datreader
