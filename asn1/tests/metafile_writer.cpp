/*
 * Implementation of the test metadata writer (see metafile_writer.h).
 */
#include "metafile_writer.h"

#include <algorithm>

namespace asn1_test {

// Serializes a test metadata file byte by byte. Pool stores each NUL-terminated string once and
// returns the offset of an equal string already present. record appends a kind byte, three zero
// bytes and little-endian words, and returns the start offset, so add_type writes an 8-byte record
// followed by a 12-byte one whose last word, here()+12, points just past itself. bytes() writes
// the version line, then the pool, then each module in the order added: metatable, symbol index
// sorted by name, imports as four words (the last two zero), exports, name offset and attribute.
// When marks is non-null, it also records each field's byte range.
std::string le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}

int32_t Pool::add(const std::string& s) {
  for (std::size_t at = 0; at < bytes_.size();) {
    const std::size_t end = bytes_.find('\0', at);
    if (bytes_.compare(at, end - at, s) == 0) return static_cast<int32_t>(at);
    at = end + 1;
  }
  const auto at = static_cast<int32_t>(bytes_.size());
  bytes_ += s;
  bytes_ += '\0';
  return at;
}

int32_t ModuleImage::record(int kind, std::initializer_list<int32_t> words) {
  const int32_t at = here();
  table_.push_back(static_cast<uint8_t>(kind));
  table_.insert(table_.end(), 3, 0);
  for (int32_t w : words) {
    const std::string b = le32(w);
    table_.insert(table_.end(), b.begin(), b.end());
  }
  return at;
}

int32_t ModuleImage::raw(std::initializer_list<uint8_t> bytes) {
  const int32_t at = here();
  table_.insert(table_.end(), bytes);
  return at;
}

int32_t ModuleImage::add_type(const std::string& type_name) {
  const int32_t at = record(2, {name(type_name)});
  record(3, {name(type_name), here() + 12});
  add_symbol(type_name, at);
  return at;
}

int32_t ModuleImage::add_value(const std::string& value_name, int32_t number) {
  const int32_t at = record(39, {name(value_name), here() + 12});
  record(32, {number});
  add_symbol(value_name, at);
  return at;
}

int32_t ModuleImage::add_table(const std::string& table_name) {
  const int32_t at = record(30, {name(table_name), here() + 12});
  add_symbol(table_name, at);
  return at;
}

ModuleImage& MetaFileImage::add_module(const std::string& name) {
  modules_.emplace_back(pool, name);
  modules_.back().name_offset_ = pool.add(name);
  return modules_.back();
}

std::string MetaFileImage::bytes(std::vector<FieldMark>* marks) const {
  std::string out;
  auto field = [&](const std::string& what, const std::string& data) {
    if (marks != nullptr) marks->push_back(FieldMark{what, out.size(), out.size() + data.size()});
    out += data;
  };
  field("version", version_line + "\n");
  field("pool size", le32(static_cast<int32_t>(pool.bytes().size())));
  field("pool", pool.bytes());
  for (const ModuleImage& m : modules_) {
    const std::string p = m.name_ + " ";
    field(p + "metatable size", le32(static_cast<int32_t>(m.table_.size())));
    field(p + "metatable", std::string(m.table_.begin(), m.table_.end()));
    auto symbols = m.symbols_;
    std::sort(symbols.begin(), symbols.end());
    field(p + "symbol count", le32(static_cast<int32_t>(symbols.size())));
    std::string index;
    for (const auto& s : symbols) index += le32(s.second);
    field(p + "symbol index", index);
    field(p + "import count", le32(static_cast<int32_t>(m.imports_.size())));
    std::string imports;
    for (const auto& [module, symbol] : m.imports_)
      imports += le32(module) + le32(symbol) + le32(0) + le32(0);
    field(p + "import table", imports);
    field(p + "export count", le32(static_cast<int32_t>(m.exports_.size())));
    std::string exports;
    for (const auto& [symbol, offset] : m.exports_) exports += le32(symbol) + le32(offset);
    field(p + "export table", exports);
    field(p + "module name", le32(m.name_offset_));
    field(p + "module attribute", le32(m.attribute));
  }
  return out;
}

}  // namespace asn1_test
