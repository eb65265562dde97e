/*
 * Loading of syntax metadata files and the module list (init_parser, readdatfile,
 * initmodules, addmodule, unloadmodule).
 * The file is read strictly in order through DatReader, which never hands out more
 * bytes than the file holds: a count is first checked against the bytes left (when
 * the size is known) and arrays grow only as data actually arrives, so a lying count
 * costs a short-read error, not gigabytes.  Everything read for a module is owned by
 * RAII holders until the module is in the list; a failure releases it all.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "asn1_meta.h"
#include "meta_internal.h"
#include "pt_msg.h"
#include "value_node.h"

extern "C" {
const char version_string[] = META_VERSION_LINE;
ModuleDef* modules = nullptr;
char* hton_string = nullptr;
char* ntoh_string = nullptr;
}

namespace parlane::meta {
namespace {

using layout::ExportRow;
using layout::ImportRow;
using layout::RecordHead;
using layout::SymbolRow;

constexpr std::size_t kVersionBufferSize = 49;
constexpr std::size_t kChunk = 64 * 1024;

// One probe per failure point, so that the log tells which field was bad.
enum Probe : int {
  kProbeOpen = 1, kProbeVersionEnd, kProbeVersion, kProbePoolSize, kProbePool, kProbePoolMemory,
  kProbeMetaSize, kProbeMetatable, kProbeSymbolCount, kProbeSymbols, kProbeImportCount,
  kProbeImports, kProbeExportCount, kProbeExports, kProbeModuleName, kProbeAttribute,
  kProbeBadName, kProbeBadSymbol, kProbeBadImport, kProbeBadExport, kProbeMemory, kProbeDuplicate
};

int probe(Probe p) { return PT_PROBE(PT_MOD_EDMD, p); }

struct LoadError {
  int result;
  Probe where;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Sequential reader over a metadata file that knows how much is left when it can.
class DatReader {
 public:
  explicit DatReader(std::FILE* f) : file_(f) {
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  }

  enum class Word { kOk, kEnd, kShort };

  // Reads one 32-bit little-endian word; kEnd when the file ended before it.
  Word word(int32_t& out) {
    unsigned char b[4];
    const std::size_t got = std::fread(b, 1, sizeof b, file_);
    pos_ += got;
    if (got == 0) return Word::kEnd;
    if (got < sizeof b) return Word::kShort;
    out = static_cast<int32_t>(le32(b));
    return Word::kOk;
  }

  // Reads exactly n bytes into out.  False on a short file.  The vector grows in
  // chunks with the data read, never ahead of it.
  bool bytes(uint64_t n, std::vector<unsigned char>& out) {
    out.clear();
    if (size_ && n > *size_ - pos_) return false;
    while (out.size() < n) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kChunk, n - out.size()));
      const std::size_t old = out.size();
      out.resize(old + want);
      const std::size_t got = std::fread(out.data() + old, 1, want, file_);
      pos_ += got;
      if (got < want) return false;
    }
    return true;
  }

  // Version line: up to kVersionBufferSize bytes or a newline.  Nullopt at end of file.
  std::optional<std::string> version_line() {
    std::string line;
    while (line.size() < kVersionBufferSize) {
      const int c = std::fgetc(file_);
      if (c == EOF) return std::nullopt;
      ++pos_;
      if (c == '\n') return line;
      line += static_cast<char>(c);
    }
    return line;
  }

 private:
  std::FILE* file_;
  std::optional<uint64_t> size_;
  uint64_t pos_ = 0;
};

// Count word followed by count * width bytes.
void read_counted(DatReader& in, std::size_t width, Probe count_probe, Probe data_probe,
                  int32_t& count, std::vector<unsigned char>& data) {
  if (in.word(count) != DatReader::Word::kOk || count < 0) throw LoadError{META_ERR_SHORT, count_probe};
  if (!in.bytes(static_cast<uint64_t>(count) * width, data)) throw LoadError{META_ERR_SHORT, data_probe};
}

int32_t read_word(DatReader& in, Probe where) {
  int32_t w = 0;
  if (in.word(w) != DatReader::Word::kOk) throw LoadError{META_ERR_SHORT, where};
  return w;
}

// The module's arrays as read, before they become a ModuleDef.
struct ModuleBlock {
  std::vector<unsigned char> metatable, symbols, imports, exports;
  int32_t symbol_count = 0, import_count = 0, export_count = 0;
  int32_t name = 0, attribute = 0;
};

struct ModuleDeleter {
  void operator()(ModuleDef* m) const { release_module(m); }
};
using ModulePtr = std::unique_ptr<ModuleDef, ModuleDeleter>;

template <typename T>
T* copy_array(std::size_t n, const std::vector<unsigned char>& raw, std::size_t width,
              T (*decode)(const unsigned char*)) {
  if (n == 0) return nullptr;
  T* out = new T[n];
  for (std::size_t i = 0; i < n; ++i) out[i] = decode(raw.data() + i * width);
  return out;
}

int32_t decode_symbol(const unsigned char* p) { return static_cast<int32_t>(le32(p + SymbolRow::kOffset)); }
// The resolved module and offset of the row are not read: resolution fills them in.
ImportEntry decode_import(const unsigned char* p) {
  return ImportEntry{static_cast<int32_t>(le32(p + ImportRow::kModuleName)),
                     static_cast<int32_t>(le32(p + ImportRow::kSymbolName)), nullptr, 0};
}
ExportEntry decode_export(const unsigned char* p) {
  return ExportEntry{static_cast<int32_t>(le32(p + ExportRow::kSymbolName)),
                     static_cast<int32_t>(le32(p + ExportRow::kOffset))};
}

ModulePtr build_module(const ModuleBlock& b, char* pool, int32_t pool_size) {
  ModulePtr m(new ModuleDef{});
  m->pool = pool;
  m->pool_size = pool_size;
  m->name = pool + b.name;
  m->attribute = b.attribute;
  m->metatable_size = static_cast<int32_t>(b.metatable.size());
  if (!b.metatable.empty()) {
    m->metatable = new unsigned char[b.metatable.size()];
    std::memcpy(m->metatable, b.metatable.data(), b.metatable.size());
  }
  m->symbols = copy_array<int32_t>(static_cast<std::size_t>(b.symbol_count), b.symbols, SymbolRow::kSize,
                                   decode_symbol);
  m->symbol_count = b.symbol_count;
  m->imports = copy_array<ImportEntry>(static_cast<std::size_t>(b.import_count), b.imports,
                                       ImportRow::kSize, decode_import);
  m->import_count = b.import_count;
  m->exports = copy_array<ExportEntry>(static_cast<std::size_t>(b.export_count), b.exports,
                                       ExportRow::kSize, decode_export);
  m->export_count = b.export_count;
  return m;
}

bool in_pool(int32_t offset, int32_t pool_size) { return offset >= 0 && offset < pool_size; }

// Checks every offset that look-ups and resolution follow without further checks.
void validate(const ModuleDef& m) {
  const int32_t size = m.metatable_size;
  for (int32_t i = 0; i < m.symbol_count; ++i) {
    const int32_t at = m.symbols[i];
    if (at < 0 || at > size - RecordHead::kSize) throw LoadError{META_ERR_SHORT, kProbeBadSymbol};
    if (!in_pool(static_cast<int32_t>(le32(m.metatable + at + RecordHead::kName)), m.pool_size))
      throw LoadError{META_ERR_SHORT, kProbeBadSymbol};
  }
  for (int32_t i = 0; i < m.import_count; ++i) {
    if (!in_pool(m.imports[i].module_name, m.pool_size) || !in_pool(m.imports[i].symbol_name, m.pool_size))
      throw LoadError{META_ERR_SHORT, kProbeBadImport};
  }
  for (int32_t i = 0; i < m.export_count; ++i) {
    const ExportEntry& e = m.exports[i];
    if (!in_pool(e.symbol_name, m.pool_size) || e.offset < 0 || e.offset >= size)
      throw LoadError{META_ERR_SHORT, kProbeBadExport};
  }
}

ModuleBlock read_block(DatReader& in, int32_t metatable_size, int32_t pool_size) {
  ModuleBlock b;
  if (!in.bytes(static_cast<uint64_t>(metatable_size), b.metatable)) throw LoadError{META_ERR_SHORT, kProbeMetatable};
  read_counted(in, SymbolRow::kSize, kProbeSymbolCount, kProbeSymbols, b.symbol_count, b.symbols);
  read_counted(in, ImportRow::kSize, kProbeImportCount, kProbeImports, b.import_count, b.imports);
  read_counted(in, ExportRow::kSize, kProbeExportCount, kProbeExports, b.export_count, b.exports);
  b.name = read_word(in, kProbeModuleName);
  b.attribute = read_word(in, kProbeAttribute);
  if (!in_pool(b.name, pool_size)) throw LoadError{META_ERR_SHORT, kProbeBadName};
  return b;
}

void report(const LoadError& e, const char* path) {
  if (e.result == META_ERR_MEMORY) {
    pt_msg(7, probe(e.where), 0);
  } else {
    pt_msg(6, probe(e.where), 1, path);
  }
}

// Reads the module blocks after the pool.  Returns the result of the load.
int load_modules(DatReader& in, std::unique_ptr<char[]>& pool, int32_t pool_size, const char* path) {
  char* pool_base = pool.get();
  for (;;) {
    int32_t metatable_size = 0;
    const DatReader::Word w = in.word(metatable_size);
    if (w == DatReader::Word::kEnd) return 0;
    if (w == DatReader::Word::kShort) throw LoadError{META_ERR_SHORT, kProbeMetaSize};
    if (metatable_size < 0) return 0;
    const ModuleBlock block = read_block(in, metatable_size, pool_size);
    ModulePtr m = build_module(block, pool_base, pool_size);
    validate(*m);
    if (addmodule(m.get()) != 0) {
      pt_msg(18, probe(kProbeDuplicate), 2, m->name, path);
      return META_ERR_DUPLICATE;
    }
    m.release();
    pool.release();  // now owned by the modules that use it
  }
}

int load_file(std::FILE* f, const char* path) {
  DatReader in(f);
  const std::optional<std::string> version = in.version_line();
  if (!version) throw LoadError{META_ERR_SHORT, kProbeVersionEnd};
  if (*version != version_string) {
    pt_msg(19, probe(kProbeVersion), 2, path, version->c_str());
    return META_ERR_VERSION;
  }
  const int32_t pool_size = read_word(in, kProbePoolSize);
  if (pool_size < 0) throw LoadError{META_ERR_SHORT, kProbePoolSize};
  std::vector<unsigned char> raw_pool;
  if (!in.bytes(static_cast<uint64_t>(pool_size), raw_pool)) throw LoadError{META_ERR_SHORT, kProbePool};
  std::unique_ptr<char[]> pool(new (std::nothrow) char[static_cast<std::size_t>(pool_size) + 1]);
  if (!pool) throw LoadError{META_ERR_MEMORY, kProbePoolMemory};
  if (pool_size > 0) std::memcpy(pool.get(), raw_pool.data(), raw_pool.size());
  pool[static_cast<std::size_t>(pool_size)] = '\0';  // every pool offset is a terminated text
  std::vector<unsigned char>().swap(raw_pool);
  // A pool still held here after the loop belongs to no module and is released.
  return load_modules(in, pool, pool_size, path);
}

}  // namespace

void release_module(ModuleDef* m) {
  if (m == nullptr) return;
  delete[] m->metatable;
  delete[] m->symbols;
  delete[] m->imports;
  delete[] m->exports;
  delete m;
}

bool pool_in_use(const char* pool, const ModuleDef* except) {
  for (const ModuleDef* m = modules; m != nullptr; m = m->next) {
    if (m != except && m->pool == pool) return true;
  }
  return false;
}

unsigned long metadata_generation = 0;

int compare_names(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  return std::strcmp(a, b);
}

}  // namespace parlane::meta

using namespace parlane::meta;

extern "C" {

void init_parser(void) {
  initmodules();
  hton_string = nullptr;
  ntoh_string = nullptr;
  reset_toolkit_counters();
}

int readdatfile(const char* path) {
  ++metadata_generation;
  if (path == nullptr) {
    pt_msg(5, probe(kProbeOpen), 1, path);
    return META_ERR_OPEN;
  }
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) {
    pt_msg(5, probe(kProbeOpen), 1, path);
    return META_ERR_OPEN;
  }
  try {
    return load_file(f.get(), path);
  } catch (const LoadError& e) {
    report(e, path);
    return e.result;
  } catch (const std::bad_alloc&) {
    report(LoadError{META_ERR_MEMORY, kProbeMemory}, path);
    return META_ERR_MEMORY;
  }
}

void initmodules(void) {
  ++metadata_generation;
  modules = nullptr;
  forget_search_table();
  DN_entry = DNEntry{-1, -1, nullptr};
}

int addmodule(ModuleDef* module) {
  if (module == nullptr) return -1;
  ++metadata_generation;
  for (const ModuleDef* m = modules; m != nullptr; m = m->next) {
    if (compare_names(m->name, module->name) == 0) return -1;
  }
  module->next = modules;
  modules = module;
  return 0;
}

int unloadmodule(ModuleDef* module) {
  if (module == nullptr) return 0;
  ++metadata_generation;
  ModuleDef** link = &modules;
  while (*link != nullptr && *link != module) link = &(*link)->next;
  if (*link == nullptr) return -6;
  *link = module->next;
  for (ModuleDef* m = modules; m != nullptr; m = m->next) {
    for (int32_t i = 0; i < m->import_count; ++i) {
      if (m->imports[i].module == module) m->imports[i].module = nullptr;
    }
  }
  forget_module_references(module);
  if (!pool_in_use(module->pool, module)) delete[] module->pool;
  release_module(module);
  return 0;
}

}  // extern "C"
