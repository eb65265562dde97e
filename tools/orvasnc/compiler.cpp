// Driver of the compiler; see compiler.h. Stages: read, tokenize and parse
// every source, check all modules together (imports between them are
// verified), emit one block per module into a shared string pool, then lay
// out the file. All integers in the file are 32-bit little-endian.
#include "compiler.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "emitter.h"
#include "lexer.h"
#include "model.h"
#include "parser.h"

namespace orvasnc {
namespace {

// Stores `v` least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01; every
// integer of the file goes through this or set32.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A length is written as one 32-bit word ahead of the rows or bytes it counts; this is how a
// reader knows how many follow.
void putCount(std::vector<uint8_t>& out, size_t n) { put32(out, static_cast<uint32_t>(n)); }

// Writes `v` at out[at..at+4).
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  // Overwrites four bytes that must already exist, in the same byte order as put32; callers
  // reserve them first with putRow.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends a zeroed row of `size` bytes; returns where it starts.
size_t putRow(std::vector<uint8_t>& out, size_t size) {
  size_t at = out.size();
  // The zero fill matters: any field a caller does not set stays zero in the file, such as the
  // resolved fields of an import row.
  out.resize(at + size, 0);
  return at;
}

// The file is built in one buffer: the version line with its newline, the pool length and bytes,
// then for each block the metatable, the symbol, import and export rows (each preceded by its
// count), and the module name offset and attribute word at the block's end.
std::vector<uint8_t> layOut(const StringPool& pool, const std::vector<ModuleBlock>& blocks) {
  using namespace parlane::meta::layout;
  std::vector<uint8_t> out;
  std::string version = std::string(kVersionLine) + "\n";
  out.insert(out.end(), version.begin(), version.end());
  putCount(out, pool.bytes().size());
  out.insert(out.end(), pool.bytes().begin(), pool.bytes().end());
  for (const ModuleBlock& b : blocks) {
    putCount(out, b.metatable.size());
    out.insert(out.end(), b.metatable.begin(), b.metatable.end());
    putCount(out, b.symbols.size());
    // The row is zero apart from its offset field, which holds the metatable offset of one
    // definition.
    for (uint32_t s : b.symbols) set32(out, putRow(out, SymbolRow::kSize) + SymbolRow::kOffset, s);
    putCount(out, b.imports.size());
    for (const auto& i : b.imports) {
      // The resolved module and offset stay zero: the loader fills them in.
      size_t row = putRow(out, ImportRow::kSize);
      set32(out, row + ImportRow::kModuleName, i[0]);
      set32(out, row + ImportRow::kSymbolName, i[1]);
    }
    putCount(out, b.exports.size());
    for (const auto& e : b.exports) {
      size_t row = putRow(out, ExportRow::kSize);
      set32(out, row + ExportRow::kSymbolName, e[0]);
      set32(out, row + ExportRow::kOffset, e[1]);
    }
    put32(out, b.name);
    put32(out, b.attribute);
  }
  return out;
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
  // Binary mode hands the text to the lexer byte for byte, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "error: cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  text = buf.str();
  return true;
}

}  // namespace

// The first CompileError from any stage ends the whole compilation, leaving `ok` false and `bytes`
// empty. All modules are gathered before checking, so a module may import from one that appears in
// a later file.
CompileResult compileTexts(const std::vector<std::pair<std::string, std::string>>& sources) {
  CompileResult r;
  try {
    // An empty location makes the message read "error: no module sources given", with no file or
    // line.
    if (sources.empty()) fail({}, "no module sources given");
    std::vector<Module> modules;
    for (const auto& [file, text] : sources) {
      // One source may hold several modules; they are kept in source order, which is also the
      // block order of the file.
      for (Module& m : parseModules(tokenize(file, text))) modules.push_back(std::move(m));
    }
    Program program(modules);
    program.check();
    StringPool pool;
    std::vector<ModuleBlock> blocks;
    // One pool serves every module, so a string used by several modules is stored once and has the
    // same offset in all their blocks.
    for (const Module& m : modules) blocks.push_back(emitModule(program, m, pool));
    r.bytes = layOut(pool, blocks);
    r.ok = true;
  } catch (const CompileError& e) {
    r.error = e.what();
  }
  return r;
}

// Stops at the first unreadable file and returns its error; no source is compiled in that case.
CompileResult compileFiles(const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> sources;
  for (const std::string& p : paths) {
    std::string text;
    CompileResult r;
    if (!readFile(p, text, r.error)) return r;
    sources.emplace_back(p, std::move(text));
  }
  return compileTexts(sources);
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  // The process id in the name keeps two runs from writing the same temporary file, e.g. "out.dat"
  // written by process 4242 goes through "out.dat.tmp4242".
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checking the stream after close also catches a failure to flush the buffered bytes.
    if (out) out.close();
    if (!out) {
      error = "error: cannot write " + tmp + ": " + std::strerror(errno);
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The rename replaces the target in one step, so the target holds either its old content or the
  // complete new file.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "error: cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

int runCompiler(const std::vector<std::string>& args, std::ostream& err) {
  static const char* kUsage = "usage: orvasnc -o <out.dat> <module.asn>...\n";
  std::string output;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    // An "-o" with no argument after it falls through to the unknown-option branch and exits with
    // 2; when "-o" is given more than once, the last one wins.
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "-h" || args[i] == "--help") {
      err << kUsage;
      return 0;
    } else if (!args[i].empty() && args[i][0] == '-') {
      err << "orvasnc: unknown option " << args[i] << "\n" << kUsage;
      return 2;
    } else {
      inputs.push_back(args[i]);
    }
  }
  if (output.empty() || inputs.empty()) {
    err << kUsage;
    return 2;
  }
  CompileResult r = compileFiles(inputs);
  if (!r.ok) {
    std::remove(output.c_str());  // a stale file must not pass for the result of these sources
    err << r.error << "\n";
    return 1;
  }
  std::string error;
  if (!writeFileAtomically(output, r.bytes, error)) {
    err << error << "\n";
    return 2;
  }
  return 0;
}

}  // namespace orvasnc
