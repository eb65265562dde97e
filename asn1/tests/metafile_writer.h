/*
 * Builds syntax metadata files byte by byte for the tests: one shared string pool,
 * module blocks with metatable records, symbol index (written sorted by strcmp),
 * import and export tables.  bytes() can also report where each field lies, so
 * that tests can cut or patch a file at any field.
 */
#ifndef PARLANE_ASN1_METAFILE_WRITER_H
#define PARLANE_ASN1_METAFILE_WRITER_H

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace asn1_test {

class Pool {
 public:
  // Offset of `s` in the pool, adding it (NUL-terminated) when new.
  int32_t add(const std::string& s);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class ModuleImage {
 public:
  ModuleImage(Pool& pool, std::string name) : pool_(pool), name_(std::move(name)) {}

  // Appends a record: the kind byte, three zero bytes, then the words.
  int32_t record(int kind, std::initializer_list<int32_t> words);
  // Appends raw bytes (byte-packed value records).
  int32_t raw(std::initializer_list<uint8_t> bytes);
  int32_t here() const { return static_cast<int32_t>(table_.size()); }
  int32_t name(const std::string& s) { return pool_.add(s); }

  // Top-level definitions, entered in the symbol index.
  int32_t add_type(const std::string& type_name);           // TYPE DEFINITION of an INTEGER
  int32_t add_value(const std::string& value_name, int32_t number);  // VALUE DEFINITION
  int32_t add_table(const std::string& table_name);         // empty RESOLUTION TABLE
  void add_symbol(const std::string& symbol, int32_t offset) { symbols_.emplace_back(symbol, offset); }
  void add_import(const std::string& module, const std::string& symbol) {
    imports_.emplace_back(name(module), name(symbol));
  }
  void add_export(const std::string& symbol, int32_t offset) { exports_.emplace_back(name(symbol), offset); }

  int32_t attribute = 0;
  const std::string& module_name() const { return name_; }

 private:
  friend class MetaFileImage;
  Pool& pool_;
  std::string name_;
  int32_t name_offset_ = 0;
  std::vector<uint8_t> table_;
  std::vector<std::pair<std::string, int32_t>> symbols_;
  std::vector<std::pair<int32_t, int32_t>> imports_;  // pool offsets of module and symbol
  std::vector<std::pair<int32_t, int32_t>> exports_;  // pool offset of symbol, metatable offset
};

// Byte range of one field of a file.
struct FieldMark {
  std::string field;  // e.g. "version", "pool size", "M1 symbol index"
  std::size_t start;
  std::size_t end;    // one past the last byte
};

class MetaFileImage {
 public:
  std::string version_line = "ASN1/BER version 2.22a for UNIX";
  Pool pool;

  ModuleImage& add_module(const std::string& name);
  std::string bytes(std::vector<FieldMark>* marks = nullptr) const;

 private:
  std::deque<ModuleImage> modules_;
};

// Little-endian word as 4 bytes.
std::string le32(int32_t v);

}  // namespace asn1_test

#endif
