// Independent reader of syntax metadata files for the compiler's tests; see
// datreader.h. Words are read byte by byte (little-endian), so records that
// are not 4-byte aligned read the same as aligned ones.
#include "datreader.h"

#include <cstdio>
#include <stdexcept>

namespace datreader {
namespace {

// Rounds up to the next multiple of 4, for example 5 and 8 both give 8 and 0 stays 0. The dumper
// compares every next-record and end offset that follows an odd-length record with align4() of
// where that record really ended, so padding to a 4-byte boundary is expected there.
uint32_t align4(uint32_t v) { return (v + 3) & ~3u; }

// Two uppercase hex digits per byte, with no separator. The caller must already know that all n
// bytes lie inside the buffer; value() checks this by reading the last byte through byte() before
// it calls hex().
std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    out += buf;
  }
  return out;
}

// Forward-only reader over the whole file. It keeps a reference to the byte vector, so that vector
// must outlive the cursor. Every read checks the remaining length first; a failed read returns
// false and leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& b) : b_(b) {}
  bool atEnd() const { return pos_ >= b_.size(); }
  // Little-endian: the bytes 01 02 00 00 give 0x00000201, which is 513.
  bool u32(uint32_t& v) {
    if (b_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool bytes(size_t n, std::vector<uint8_t>& out) {
    if (b_.size() - pos_ < n) return false;
    out.assign(b_.begin() + static_cast<long>(pos_), b_.begin() + static_cast<long>(pos_ + n));
    pos_ += n;
    return true;
  }
  size_t pos() const { return pos_; }
  // Does no bounds check of its own. readDat uses it only to step over the version line and its
  // newline, which were both found inside the buffer.
  void skip(size_t n) { pos_ += n; }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

}  // namespace

// Reads the layout in order: a version line, a 32-bit pool size and the pool, then module blocks
// until the input ends. Each module block holds a metatable size and its bytes, a symbol count
// with offsets, an import count with four words per entry, an export count with two words per
// entry, and the module's name and attribute words. A file that ends right after the pool is
// accepted and has no modules.
bool readDat(const std::vector<uint8_t>& bytes, File& out, std::string& error) {
  // Starts from an empty File so that nothing from a previous call stays in `out`. On failure,
  // `out` still keeps what this call has read so far.
  out = File{};
  // The scan stops after at most 49 characters. A newline at index 49 is still accepted, so a
  // version line of 49 characters passes, while a 50-character line is refused as "no version
  // line".
  size_t nl = 0;
  while (nl < bytes.size() && nl < 49 && bytes[nl] != '\n') ++nl;
  if (nl >= bytes.size() || bytes[nl] != '\n') return error = "no version line", false;
  out.version.assign(bytes.begin(), bytes.begin() + static_cast<long>(nl));
  Cursor c(bytes);
  c.skip(nl + 1);
  uint32_t poolSize = 0;
  std::vector<uint8_t> pool;
  if (!c.u32(poolSize) || !c.bytes(poolSize, pool)) return error = "short string pool", false;
  out.pool.assign(pool.begin(), pool.end());
  while (!c.atEnd()) {
    Module m;
    uint32_t n = 0;
    // A size with the top bit set is refused here, before bytes() is asked for that many bytes.
    if (!c.u32(n) || static_cast<int32_t>(n) < 0) return error = "bad metatable size", false;
    if (!c.bytes(n, m.metatable)) return error = "short metatable", false;
    if (!c.u32(n)) return error = "short symbol count", false;
    // Counts are not bounded in advance. A count larger than the rest of the file fails at the
    // first word that is missing.
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v;
      if (!c.u32(v)) return error = "short symbol index", false;
      m.symbols.push_back(v);
    }
    if (!c.u32(n)) return error = "short import count", false;
    for (uint32_t i = 0; i < n; ++i) {
      std::array<uint32_t, 4> e{};
      for (auto& w : e)
        if (!c.u32(w)) return error = "short import table", false;
      m.imports.push_back(e);
    }
    if (!c.u32(n)) return error = "short export count", false;
    for (uint32_t i = 0; i < n; ++i) {
      std::array<uint32_t, 2> e{};
      for (auto& w : e)
        if (!c.u32(w)) return error = "short export table", false;
      m.exports.push_back(e);
    }
    // Each block ends with two words, the pool offset of the module's name and its attribute. The
    // loop then starts the next block at once, so blocks lie back to back without padding.
    if (!c.u32(m.name) || !c.u32(m.attribute)) return error = "short module trailer", false;
    out.modules.push_back(std::move(m));
  }
  return true;
}

// Reads the pool string from `offset` up to its NUL. For the pool "A\0Bc\0", offset 2 gives "Bc".
// An offset past the pool, or one with no NUL after it, gives the "<bad name>" marker instead of
// throwing.
std::string poolString(const File& f, uint32_t offset) {
  if (offset >= f.pool.size()) return "<bad name>";
  size_t end = f.pool.find('\0', offset);
  if (end == std::string::npos) return "<bad name>";
  return f.pool.substr(offset, end - offset);
}

// ---------------------------------------------------------------- dumper

uint8_t RecordDumper::byte(uint32_t at) const {
  // Every metatable read passes through here. Any offset that points outside the metatable
  // therefore becomes a layout fault naming that offset, not an out-of-range read.
  if (at >= mod_.metatable.size()) fault(at, "read past the metatable");
  return mod_.metatable[at];
}

uint32_t RecordDumper::word(uint32_t at) const {
  uint32_t v = 0;
  // Built from four byte() calls, so a word that begins inside the metatable but runs past its end
  // also faults, at the first offset that is outside.
  for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte(at + i)) << (8 * i);
  return v;
}

// The only read that adds to kinds_. Code that only peeks at a kind byte uses byte() instead, so
// that a record which turns out to be absent is not counted as seen.
uint8_t RecordDumper::kindAt(uint32_t at) {
  uint8_t k = byte(at);
  kinds_.insert(k);
  return k;
}

void RecordDumper::fault(uint32_t at, const std::string& what) const {
  throw std::runtime_error("layout fault at offset " + std::to_string(at) + ": " + what);
}

// Linear search through the symbol index, comparing the name word at +4 of each definition. The
// first match wins.
uint32_t RecordDumper::find(const std::string& name) const {
  for (uint32_t off : mod_.symbols)
    if (nameAt(off + 4) == name) return off;
  throw std::runtime_error("no definition named " + name);
}

// Notation, one definition per line:
//   2:T = <type>           39:v = <value>          30:T{<key> => <ref>; ...}
// types:
//   0:name[app 0/2] <type> (tag records, class, number, mode byte)
//   3:name{a=1,b=2}        10:name      25:name/19      19:name
//   23:name->Target        24:name->Module.Symbol
//   4:name{<type>; <type>} 11:name{15 <type>; 16 <type>; 17=<value> <type>}
//   12:name of <type>      12:name size(<entries>) of <type>
//   29:name by <member> <ref>                          40:name-><alternative>
// a constraint follows its type as " (<entry> | <entry>)"; entries:
//   r<flags>:<lo>..<hi>  size(<entries>)  n5  oid:2B06  b1  null  h<unused>:00FF
//   bits<unused>:A0  c3'abc'
std::string RecordDumper::dumpDefinition(uint32_t at) {
  // Takes `end` from the records it reads. The top-level kinds do not report their own end to the
  // caller.
  uint32_t end = 0;
  switch (kindAt(at)) {
    // A type definition holds its kind at +0, its name at +4 and its type record inline from +8.
    case 2: return "2:" + nameAt(at + 4) + " = " + type(at + 8, end);
    // A value definition holds, at +8, the offset of its value record rather than the record
    // itself.
    case 39: return "39:" + nameAt(at + 4) + " = " + value(word(at + 8), end);
    case 30: {
      std::string out = "30:" + nameAt(at + 4) + "{";
      // A table keeps its end offset at +8, and its entries start at +12. Each entry is a kind 31
      // record with the offset of the next entry at +4 and the key record at +8.
      uint32_t tableEnd = word(at + 8);
      uint32_t p = at + 12;
      bool first = true;
      while (p < tableEnd) {
        if (kindAt(p) != 31) fault(p, "expected a resolution table entry");
        out += first ? "" : "; ";
        first = false;
        uint32_t key = p + 8, typeAt = 0;
        switch (kindAt(key)) {
          // A kind 32 key is 8 bytes and a kind 41 key is 12 bytes, so the entry's type starts
          // right after them. For a kind 33 key, value() sets typeAt to the end of its
          // variable-length content.
          case 32: out += "n" + std::to_string(sword(key + 4)); typeAt = key + 8; break;
          case 41: out += "nm:" + nameAt(key + 4) + "=" + std::to_string(sword(key + 8)); typeAt = key + 12; break;
          case 33: out += value(key, typeAt); break;
          default: fault(key, "bad table key");
        }
        uint8_t tk = kindAt(typeAt);
        // An entry's type must be a reference, either to a definition in this module (kind 23) or
        // to another module (kind 24).
        if (tk != 23 && tk != 24) fault(typeAt, "table entry type must be kind 23 or 24");
        out += " => " + type(typeAt, end);
        // The next-entry offset must equal the end of the entry's type, rounded up. For example, a
        // type ending at 0x4E must be followed by a next offset of 0x50.
        if (word(p + 4) != align4(end)) fault(p, "next entry offset");
        p = word(p + 4);
      }
      // The last entry's next offset must land exactly on the table's end offset. A loop that runs
      // past it is reported here.
      if (p != tableEnd) fault(p, "table end");
      return out + "}";
    }
    default: fault(at, "not a top-level definition");
  }
}

// Named numbers are 12-byte kind 41 records, each holding a pool name at +4 and a signed number at
// +8, laid out from `at` up to `end`. With none present the result is empty, which is why a plain
// INTEGER dumps as "3:T" without braces.
std::string RecordDumper::named(uint32_t at, uint32_t end) {
  if (at == end) return "";
  std::string out = "{";
  for (uint32_t p = at; p < end; p += 12) {
    if (kindAt(p) != 41) fault(p, "expected a named number");
    out += p == at ? "" : ",";
    out += nameAt(p + 4);
    out += '=';
    out += std::to_string(sword(p + 8));
  }
  return out + "}";
}

std::string RecordDumper::type(uint32_t at, uint32_t& end) {
  // Indexed by the tag class word. The check on the next lines keeps the index within 0..3.
  static const char* kClass[] = {"ctx", "uni", "app", "prv"};
  uint8_t k = kindAt(at);
  std::string head = std::to_string(k) + ":" + nameAt(at + 4);
  switch (k) {
    case 0:
    case 1: {
      // A tag record keeps its class word at +8, its mode byte at +12, its number word at +16 and
      // the tagged type at +24. The dump prints the number first and the mode byte after the
      // slash.
      uint32_t cls = word(at + 8);
      if (cls > 3) fault(at, "tag class");
      return head + "[" + kClass[cls] + " " + std::to_string(word(at + 16)) + "/" + std::to_string(byte(at + 12)) +
             "] " + type(at + 24, end);
    }
    case 3:
    case 9:
    case 22: {
      // `follows` points past the named numbers, where a constraint may begin. For INTEGER { a(1)
      // } it is at+24, because 12 bytes of header are followed by one 12-byte named number.
      uint32_t follows = word(at + 8);
      std::string s = head + named(at + 12, follows);
      return s + constraintAt(follows, end);
    }
    case 7: case 8: case 10: case 20: case 21:
      // These kinds carry no named numbers, so their follows word must point straight past their
      // 12-byte header.
      if (word(at + 8) != at + 12) fault(at, "follows offset");
      return head + constraintAt(at + 12, end);
    // Kind 25 carries a universal type number at +8, which is printed after the slash, and any
    // constraint starts at +12.
    case 25: return head + "/" + std::to_string(word(at + 8)) + constraintAt(at + 12, end);
    case 23: {
      // The target is an offset into the same metatable. It must be a type definition (kind 2) or
      // a resolution table (kind 30), and the printed name is that definition's name.
      uint32_t target = word(at + 8);
      uint8_t tk = kindAt(target);
      if (tk != 2 && tk != 30) fault(at, "symbol reference to a record of kind " + std::to_string(tk));
      return head + "->" + nameAt(target + 4) + constraintAt(at + 12, end);
    }
    // An external reference holds two pool offsets, the module at +8 and the symbol at +12. A
    // constraint, if any, starts at +16.
    case 24: return head + "->" + nameAt(at + 8) + "." + nameAt(at + 12) + constraintAt(at + 16, end);
    // ANY is 8 bytes with no constraint, so the end is set directly and constraintAt is not
    // consulted.
    case 19: end = at + 8; return head;
    case 4: {
      std::string out = head + "{";
      // Alternatives are kind 5 records with the next offset at +4 and the type at +8. The list
      // ends with a 4-byte kind 6 record, and the CHOICE's own word at +8 must point just past
      // that end record.
      uint32_t p = at + 12;
      while (kindAt(p) == 5) {
        out += (p == at + 12 ? "" : "; ") + type(p + 8, end);
        if (word(p + 4) != align4(end)) fault(p, "next alternative offset");
        p = word(p + 4);
      }
      if (kindAt(p) != 6) fault(p, "CHOICE without end record");
      end = p + 4;
      if (word(at + 8) != end) fault(at, "CHOICE end offset");
      return out + "}";
    }
    case 11:
    case 13: {
      std::string out = head + "{";
      uint32_t p = at + 12;
      // Kinds 15 and 16 are laid out like CHOICE alternatives. A kind 17 element keeps its default
      // value's offset at +4, its next offset at +8 and its type at +12. The list ends with a
      // 4-byte kind 18 record.
      for (uint8_t ek = kindAt(p); ek != 18; ek = kindAt(p)) {
        out += p == at + 12 ? "" : "; ";
        if (ek == 15 || ek == 16) {
          out += std::to_string(ek) + " " + type(p + 8, end);
          if (word(p + 4) != align4(end)) fault(p, "next element offset");
          p = word(p + 4);
        } else if (ek == 17) {
          std::string t = type(p + 12, end);
          // The default value sits right after the element's type, either directly or after
          // padding to 4 bytes. Both positions are accepted, and value() then moves `end` past the
          // value.
          if (word(p + 4) != end && word(p + 4) != align4(end)) fault(p, "default value offset");
          out += "17=" + value(word(p + 4), end) + " " + t;
          if (word(p + 8) != align4(end)) fault(p, "next element offset");
          p = word(p + 8);
        } else {
          fault(p, "expected an element record");
        }
      }
      end = p + 4;
      if (word(at + 8) != end) fault(at, "SEQUENCE/SET end offset");
      return out + "}";
    }
    case 12:
    case 14: {
      std::string out = head;
      uint32_t p = at + 12;
      // An optional kind 28 size block keeps its end at +4 and its entries from +8. The element
      // type follows the block, or follows the 12-byte header directly when there is no size
      // block.
      if (kindAt(p) == 28) {
        out += " size(" + entries(p + 8, word(p + 4)) + ")";
        p = word(p + 4);
      }
      out += " of " + type(p, end);
      // The end word at +8 must equal the element type's end, rounded up to 4.
      if (word(at + 8) != align4(end)) fault(at, "SEQUENCE OF end offset");
      return out;
    }
    case 29: {
      // The word at +8 is the offset of the member record, and that member's name is read at its
      // +4. The table reference starts at +12 and must be kind 23 or 24, like a table entry's
      // type.
      uint32_t ref = at + 12;
      uint8_t rk = kindAt(ref);
      if (rk != 23 && rk != 24) fault(ref, "ANY DEFINED BY needs a table reference");
      return head + " by " + nameAt(word(at + 8) + 4) + " " + type(ref, end);
    }
    case 40:
      // The word at +8 is the offset of the selected alternative, whose name is printed. The word
      // at +12 must point just past this 16-byte record.
      if (word(at + 12) != at + 16) fault(at, "selection continuation offset");
      end = at + 16;
      return head + "->" + nameAt(word(at + 8) + 4);
    default: fault(at, "record of kind " + std::to_string(k) + " cannot stand for a type");
  }
}

std::string RecordDumper::constraintAt(uint32_t at, uint32_t& end) {
  end = at;
  // Peeks with byte(), so kinds_ gains 26 only when a constraint is really there. The size test
  // means that a type ending exactly at the end of the metatable simply has no constraint, rather
  // than raising a fault.
  if (at >= mod_.metatable.size() || byte(at) != 26) return "";
  kindAt(at);
  // The constraint block keeps its end offset at +4, and its entries start at +8.
  end = word(at + 4);
  return " (" + entries(at + 8, end) + ")";
}

std::string RecordDumper::entries(uint32_t at, uint32_t end) {
  std::string out;
  uint32_t p = at;
  // Ranges are 12 bytes: a flags byte at +1, the low bound at +4 and the high bound at +8. A kind
  // 28 entry nests a size block. Any other kind is read as a value record, and passing p as its
  // own `end` lets value() move p past the record.
  while (p < end) {
    out += p == at ? "" : " | ";
    uint8_t k = kindAt(p);
    if (k == 27) {
      out += 'r';
      out += std::to_string(byte(p + 1));
      out += ':';
      out += std::to_string(sword(p + 4));
      out += "..";
      out += std::to_string(sword(p + 8));
      p += 12;
    } else if (k == 28) {
      out += "size(" + entries(p + 8, word(p + 4)) + ")";
      p = word(p + 4);
    } else {
      out += value(p, p);
    }
  }
  // The entries must stop exactly at the block end. An entry that reaches past it, such as a range
  // starting 4 bytes before the end, is reported here.
  if (p != end) fault(p, "constraint entries overrun their end");
  return out;
}

std::string RecordDumper::value(uint32_t at, uint32_t& end) {
  // A raw pointer for hex(). hex() is only called after byte() has checked the last byte that it
  // reads.
  const uint8_t* base = mod_.metatable.data();
  switch (kindAt(at)) {
    case 32: end = at + 8; return "n" + std::to_string(sword(at + 4));
    case 33: {
      // Kind 33 has its length byte at +1 and its content from +2. Reading byte(end - 1) faults
      // before hex() can read past the metatable; when n is 0 this repeats the length byte read.
      uint32_t n = byte(at + 1);
      end = at + 2 + n;
      byte(end - 1);
      return "oid:" + hex(base + at + 2, n);
    }
    case 34: end = at + 2; return "b" + std::to_string(byte(at + 1));
    case 35: end = at + 1; return "null";
    case 36:
    case 37: {
      // Kinds 36 and 37 keep their content length at +1, the byte the notation calls unused at +2,
      // and the content from +3. Empty content skips the bounds check, so "bits0:" prints nothing
      // after the colon.
      uint32_t n = byte(at + 1);
      end = at + 3 + n;
      if (n) byte(end - 1);
      return std::string(byte(at) == 36 ? "h" : "bits") + std::to_string(byte(at + 2)) + ":" + hex(base + at + 3, n);
    }
    case 38: {
      // The characters live in the pool at the offset stored at +4, and the length byte at +1 must
      // equal their count. For "a""b" the pool string is a"b and the dump is c3'a"b'.
      std::string s = nameAt(at + 4);
      if (s.size() != byte(at + 1)) fault(at, "character string length");
      end = at + 8;
      return "c" + std::to_string(s.size()) + "'" + s + "'";
    }
    default: fault(at, "expected a value record");
  }
}

}  // namespace datreader
