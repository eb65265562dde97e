/*
 * Tests of the look-ups over loaded modules: definitions by name and kind, import
 * resolution (exports, own definitions, symbols re-exported through imports, and the
 * failures), the unresolved-imports report, the module search table with "CMIP-1",
 * unloading with shared pools, and the distinguished-name special types.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "asn1_meta.h"
#include "metafile_writer.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace asn1_test;

namespace {

// Tests of the module look-ups. Each test builds a metadata image with MetaFileImage, writes it to
// a temporary file and loads it through readdatfile, then calls the find, resolve, report and
// unload functions on the global module list. Offsets keeps the metatable offsets that the writer
// returned for Base's definitions and for Middle's Own, so expected results are compared with what
// was actually written instead of fixed numbers. SetUp reads the project error file and empties
// the module list, and TearDown empties it again, so no test sees modules left over from another.
struct Offsets {
  int32_t thing = 0, hidden = 0, root = 0, tbl = 0, relay = 0, middle_own = 0;
};

// Base defines and exports; Middle imports Relay from Base without defining it;
// Top imports from both, including Relay through Middle, plus two imports that
// cannot resolve.
MetaFileImage resolution_file(Offsets& o) {
  // All three modules share this image's single pool, so a name such as Thing that is added by
  // Base and again by Top's import ends up at one pool offset.
  MetaFileImage f;
  ModuleImage& base = f.add_module("Base");
  o.thing = base.add_type("Thing");
  o.hidden = base.add_type("Hidden");
  o.root = base.add_value("root", 1);
  o.tbl = base.add_table("Tbl");
  o.relay = base.add_type("Relay");
  base.add_export("Thing", o.thing);
  ModuleImage& middle = f.add_module("Middle");
  o.middle_own = middle.add_type("Own");
  // Middle neither defines nor exports Relay, so Top's import at 49 can only resolve by following
  // this import on to Base.
  middle.add_import("Base", "Relay");
  ModuleImage& top = f.add_module("Top");
  top.add_type("TopType");
  top.add_import("Base", "Thing");    // through Base's exports
  // The import tests expect this to resolve to Base at Hidden's offset, so a module's own
  // definitions count as well as its exports.
  top.add_import("Base", "Hidden");   // a type Base defines but does not export
  top.add_import("Base", "root");     // a value
  top.add_import("Base", "Tbl");      // a resolution table
  top.add_import("Middle", "Relay");  // re-exported by Middle
  // These last two are the failures: a missing symbol (report 349) and a missing module (report
  // 348). Together they make resolveimports return -2.
  top.add_import("Base", "Nothing");  // not there
  top.add_import("Gone", "Thing");    // no such module
  return f;
}

class LookupTest : public testing::Test {
 protected:
  // Reading the error file first gives the 348/349 reports checked later their text. The module
  // list is global, so it is emptied before each test.
  void SetUp() override {
    ASSERT_EQ(read_error_file(project_error_file().c_str()), 0);
    unload_all_modules();
  }
  void TearDown() override { unload_all_modules(); }

  // The loader's stderr output is captured and discarded. The result is readdatfile's: 0 on
  // success, or -1 when the same modules are loaded a second time (see 245).
  int load(const MetaFileImage& f, const std::string& name = "test.dat") {
    const std::string path = dir_.file(name);
    write_file(path, f.bytes());
    int result = 0;
    capture_stderr([&] { result = readdatfile(path.c_str()); });
    return result;
  }
  TempDir dir_;
};

using FindFn = int (*)(ModuleDef*, const char*, int32_t*);

// A null offset member means the look-up must fail and must leave the output argument untouched.
struct FindCase {
  const char* fn_name;
  FindFn fn;
  const char* name;
  int result;
  int32_t Offsets::*offset;
};

TEST_F(LookupTest, DefinitionsAreFoundOnlyWithTheirKind) {
  Offsets o;
  ASSERT_EQ(load(resolution_file(o)), 0);
  ModuleDef* base = findmodule("Base");
  ASSERT_NE(base, nullptr);
  const std::vector<FindCase> cases = {
      {"findtype", findtype, "Thing", 0, &Offsets::thing},
      {"findtype", findtype, "Relay", 0, &Offsets::relay},
      {"findtype", findtype, "root", -1, nullptr},   // a value definition
      {"findtype", findtype, "Tbl", -1, nullptr},    // a resolution table
      {"findtype", findtype, "Thin", -1, nullptr},
      {"findtype", findtype, "Thingy", -1, nullptr},
      {"findtype", findtype, "", -1, nullptr},
      {"findval", findval, "root", 0, &Offsets::root},
      {"findval", findval, "Thing", -1, nullptr},
      {"findtbl", findtbl, "Tbl", 0, &Offsets::tbl},
      {"findtbl", findtbl, "Hidden", -1, nullptr},
      {"findtbl", findtbl, "zzz", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fn_name) + "(" + c.name + ")");
    // The -77 sentinel shows whether a failing call wrote to offset anyway.
    int32_t offset = -77;
    EXPECT_EQ(c.fn(base, c.name, &offset), c.result);
    EXPECT_EQ(offset, c.offset != nullptr ? o.*c.offset : -77);
  }
  int32_t offset = 0;
  // A null module or a null name fails with -1 instead of searching.
  EXPECT_EQ(findtype(nullptr, "Thing", &offset), -1);
  EXPECT_EQ(findtype(base, nullptr, &offset), -1);
}

struct ImportExpect {
  const char* module;
  const char* symbol;
  const char* resolved_module;  // null: unresolved
  int32_t Offsets::*offset;
};

TEST_F(LookupTest, ResolveImportsIncludingReExports) {
  Offsets o;
  ASSERT_EQ(load(resolution_file(o)), 0);
  ModuleDef* top = findmodule("Top");
  ASSERT_NE(top, nullptr);
  int result = 0;
  const std::string err = capture_stderr([&] { result = resolveimports(top); });
  // -2 reports that some imports failed, but the five that can resolve are still filled in, as the
  // loop below checks.
  EXPECT_EQ(result, -2);
  const std::vector<ImportExpect> expect = {
      {"Base", "Thing", "Base", &Offsets::thing},    {"Base", "Hidden", "Base", &Offsets::hidden},
      {"Base", "root", "Base", &Offsets::root},       {"Base", "Tbl", "Base", &Offsets::tbl},
      {"Middle", "Relay", "Base", &Offsets::relay},  {"Base", "Nothing", nullptr, nullptr},
      {"Gone", "Thing", nullptr, nullptr},
  };
  // Import entries keep the order in which they were written, so index i lines up with expect[i].
  ASSERT_EQ(top->import_count, static_cast<int32_t>(expect.size()));
  for (std::size_t i = 0; i < expect.size(); ++i) {
    const ImportEntry& imp = top->imports[i];
    SCOPED_TRACE(std::string(expect[i].module) + "." + expect[i].symbol);
    EXPECT_STREQ(pool_name(top, imp.module_name), expect[i].module);
    EXPECT_STREQ(pool_name(top, imp.symbol_name), expect[i].symbol);
    if (expect[i].resolved_module == nullptr) {
      EXPECT_EQ(imp.module, nullptr);
    } else {
      ASSERT_NE(imp.module, nullptr);
      EXPECT_STREQ(imp.module->name, expect[i].resolved_module);
      EXPECT_EQ(imp.offset, o.*expect[i].offset);
    }
  }
  const std::string norm = normalize_time(err);
  // The error layout ends with ":<number> E" padded to three digits. Here 349 is the
  // missing-symbol report and 348 the missing-module report, each followed by the name it could
  // not find.
  EXPECT_NE(norm.find(":349 E\n"), std::string::npos);
  EXPECT_NE(norm.find(":348 E\n"), std::string::npos);
  EXPECT_NE(norm.find("<Gone"), std::string::npos) << "348 names the module";
  EXPECT_NE(norm.find("<Nothing"), std::string::npos) << "349 names the symbol";
}

TEST_F(LookupTest, ReExportIsFoundWhateverTheOrderOfResolution) {
  Offsets o;
  ASSERT_EQ(load(resolution_file(o)), 0);
  // Middle's own import is still unresolved when Top is resolved first.
  ModuleDef* top = findmodule("Top");
  // Top is resolved before Middle, yet Relay is still found at Base while Middle's own entry stays
  // null (163). The search goes through Middle's import by name rather than through Middle's
  // resolved entry.
  capture_stderr([&] { resolveimports(top); });
  ASSERT_NE(top->imports[4].module, nullptr);
  EXPECT_STREQ(top->imports[4].module->name, "Base");
  EXPECT_EQ(findmodule("Middle")->imports[0].module, nullptr);
}

// CycA and CycB each import Loop from the other and neither defines it. The search must stop and
// report -2 instead of bouncing between the two modules forever.
TEST_F(LookupTest, ImportCyclesEndTheSearch) {
  MetaFileImage f;
  ModuleImage& a = f.add_module("CycA");
  a.add_type("A1");
  a.add_import("CycB", "Loop");
  ModuleImage& b = f.add_module("CycB");
  b.add_type("B1");
  b.add_import("CycA", "Loop");
  ASSERT_EQ(load(f), 0);
  int result = 0;
  capture_stderr([&] { result = resolveallimports(); });
  EXPECT_EQ(result, -2);
}

TEST_F(LookupTest, ResolveAllAndThePrintedReport) {
  Offsets o;
  ASSERT_EQ(load(resolution_file(o)), 0);
  int result = 0;
  // The report walks the list newest first (Top, Middle, Base). Its total of 8 counts Top's seven
  // imports plus Middle's one.
  capture_stderr([&] { result = resolveallimports(); });
  EXPECT_EQ(result, -2);
  char* text = nullptr;
  std::size_t size = 0;
  // open_memstream only updates text and size when the stream is flushed or closed, so fclose
  // comes before the string is read.
  FILE* out = open_memstream(&text, &size);
  ASSERT_EQ(PrintUnresolvedImports(out), 0);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "Checking module: Top... \n--->Base.Nothing\n--->Gone.Thing\n    2 unresolved references found\n\n"
            "Checking module: Middle... \t ok\n"
            "Checking module: Base... \t ok\n"
            "\n8 total imported symbols\n"
            "2 unresolved imported symbols\n");
  std::free(text);
  // A null stream is refused with -1.
  EXPECT_EQ(PrintUnresolvedImports(nullptr), -1);
}

TEST_F(LookupTest, ResolveAllSucceedsWhenEverythingResolves) {
  MetaFileImage f;
  ModuleImage& smi = f.add_module("SMI");
  // The export points at the offset that add_type returned, so SMI.Counter resolves and the whole
  // run returns 0.
  smi.add_export("Counter", smi.add_type("Counter"));
  ModuleImage& user = f.add_module("User");
  user.add_type("Message");
  user.add_import("SMI", "Counter");
  ASSERT_EQ(load(f), 0);
  EXPECT_EQ(resolveallimports(), 0);
}

TEST_F(LookupTest, UnloadKeepsASharedPoolUntilItsLastModule) {
  Offsets o;
  ASSERT_EQ(load(resolution_file(o)), 0);
  capture_stderr([] { resolveallimports(); });
  ModuleDef* base = findmodule("Base");
  ModuleDef* top = findmodule("Top");
  // Modules loaded from one file share that file's pool, which is why unloading one module must
  // not free it.
  ASSERT_EQ(top->pool, base->pool);

  // Base leaves the list, but the pool stays alive because Top and Middle still point into it.
  EXPECT_EQ(unloadmodule(base), 0);
  EXPECT_EQ(findmodule("Base"), nullptr);
  // Released memory is poisoned by the test allocator: readable names prove the
  // shared pool is still there.
  EXPECT_STREQ(top->name, "Top");
  EXPECT_STREQ(pool_name(top, top->imports[0].symbol_name), "Thing");
  for (int32_t i = 0; i < top->import_count; ++i) {
    // Every resolved entry of Top pointed at Base (Relay included), and the two failures were null
    // from the start, so all seven must now be null.
    EXPECT_EQ(top->imports[i].module, nullptr) << "imports from the unloaded module are cleared";
  }
  int32_t offset = 0;
  EXPECT_EQ(findtype(top, "TopType", &offset), 0);

  // A module that is no longer listed gives -6, while a null module is accepted as a no-op
  // returning 0.
  EXPECT_EQ(unloadmodule(base), -6) << "no longer listed";
  EXPECT_EQ(unloadmodule(nullptr), 0);
  ModuleDef* middle = findmodule("Middle");
  EXPECT_EQ(unloadmodule(top), 0);
  EXPECT_STREQ(middle->name, "Middle");
  EXPECT_EQ(unloadmodule(middle), 0);
  // After the last module sharing the pool is gone, the list head is null.
  EXPECT_EQ(modules, nullptr);
}

TEST_F(LookupTest, UnloadingEveryModuleReleasesEverything) {
  const AllocStats before = alloc_stats();
  Offsets o;
  ASSERT_EQ(load(resolution_file(o)), 0);
  // Loading the same modules again fails with -1. The leak check below also covers whatever that
  // failed load allocated.
  ASSERT_EQ(load(resolution_file(o), "other.dat"), -1);
  capture_stderr([] { resolveallimports(); });
  // Building the search table adds allocations of its own, and unloading must free these too for
  // the live counts to match.
  initfindmodule();
  unload_all_modules();
  EXPECT_EQ(alloc_stats().live_blocks, before.live_blocks);
  EXPECT_EQ(alloc_stats().live_bytes, before.live_bytes);
}

TEST_F(LookupTest, SearchTableAndCmip) {
  MetaFileImage f;
  // The names are given out of order so that sorting can be checked.
  for (const char* name : {"Zeta", "CMIP-1", "Alpha", "InformationFramework", "Mid"}) f.add_module(name).add_type("T");
  ASSERT_EQ(load(f), 0);
  // The loader puts each new module at the head, so the list reads Mid, InformationFramework,
  // Alpha, CMIP-1, Zeta, and CMIP-1 is three links past the head.
  EXPECT_EQ(findmodule("CMIP-1"), modules->next->next->next);  // found by walking the list

  ASSERT_EQ(initfindmodule(), 0);
  ASSERT_EQ(findmodule_table_size, 5);
  // After sorting, the table must read Alpha, CMIP-1, InformationFramework, Mid, Zeta in strictly
  // ascending order.
  for (int i = 1; i < findmodule_table_size; ++i) {
    EXPECT_LT(std::string(findmodule_table[i - 1]->name), std::string(findmodule_table[i]->name));
  }
  ASSERT_NE(CMIP_moddef_ptr, nullptr);
  EXPECT_STREQ(CMIP_moddef_ptr->name, "CMIP-1");
  for (const char* name : {"Zeta", "CMIP-1", "Alpha", "InformationFramework", "Mid"}) {
    ASSERT_NE(findmodule(name), nullptr) << name;
    EXPECT_STREQ(findmodule(name)->name, name);
  }
  EXPECT_EQ(findmodule("Nowhere"), nullptr);

  // "CMIP-1" is answered from CMIP_moddef_ptr, not by a search.
  ModuleDef* const real = CMIP_moddef_ptr;
  // Pointing CMIP_moddef_ptr somewhere else shows that findmodule returns it directly. It is
  // restored before the later checks depend on it.
  CMIP_moddef_ptr = findmodule("Alpha");
  EXPECT_EQ(findmodule("CMIP-1"), CMIP_moddef_ptr);
  CMIP_moddef_ptr = real;

  // A module loaded after the table is still found; an unloaded one is gone.
  MetaFileImage late;
  late.add_module("Late").add_type("T");
  ASSERT_EQ(load(late, "late.dat"), 0);
  ASSERT_NE(findmodule("Late"), nullptr);
  EXPECT_EQ(unloadmodule(findmodule("Mid")), 0);
  EXPECT_EQ(findmodule("Mid"), nullptr);
  EXPECT_EQ(findmodule_table_size, 4);
  // Unloading the CMIP-1 module also clears the shortcut pointer, so no pointer to freed memory is
  // left behind.
  EXPECT_EQ(unloadmodule(findmodule("CMIP-1")), 0);
  EXPECT_EQ(CMIP_moddef_ptr, nullptr);
  EXPECT_EQ(findmodule("CMIP-1"), nullptr);
}

TEST_F(LookupTest, SearchTableWithoutCmip) {
  MetaFileImage f;
  f.add_module("Only").add_type("T");
  ASSERT_EQ(load(f), 0);
  // Without a CMIP-1 module the table build returns 8, yet look-ups still work.
  EXPECT_EQ(initfindmodule(), 8);
  EXPECT_EQ(CMIP_moddef_ptr, nullptr);
  EXPECT_STREQ(findmodule("Only")->name, "Only");
}

TEST_F(LookupTest, ModuleListBasics) {
  ModuleDef* m = nullptr;
  char* name = nullptr;
  // With no modules loaded, the call returns -5 and sets both outputs to null.
  EXPECT_EQ(firstmodule(&m, &name), -5);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(name, nullptr);

  MetaFileImage f;
  f.add_module("First").add_type("T");
  f.add_module("Second").add_type("T");
  ASSERT_EQ(load(f), 0);
  EXPECT_EQ(firstmodule(&m, &name), 0);
  EXPECT_STREQ(name, "Second");  // the most recent module stands first
  EXPECT_EQ(m, modules);

  char dup_name[] = "First";
  // A module whose name is already listed is rejected with -1, as is a null module, and the list
  // head stays as it was.
  ModuleDef duplicate{};
  duplicate.name = dup_name;
  EXPECT_EQ(addmodule(&duplicate), -1);
  EXPECT_EQ(addmodule(nullptr), -1);
  EXPECT_EQ(modules, m) << "the list is unchanged";
}

TEST_F(LookupTest, SpecialTypesOfInformationFramework) {
  MetaFileImage f;
  ModuleImage& inf = f.add_module("InformationFramework");
  inf.add_type("AttributeValueAssertion");
  const int32_t dn = inf.add_type("DistinguishedName");
  const int32_t rdn = inf.add_type("RDNSequence");
  ASSERT_EQ(load(f), 0);
  // The DistinguishedName and RDNSequence offsets and their module are taken from the loaded
  // InformationFramework.
  initialize_special_types();
  EXPECT_EQ(DN_entry.dn_offset, dn);
  EXPECT_EQ(DN_entry.rdn_offset, rdn);
  EXPECT_EQ(DN_entry.module, findmodule("InformationFramework"));
  unloadmodule(DN_entry.module);
  EXPECT_EQ(DN_entry.module, nullptr) << "no pointer to an unloaded module is kept";
}

struct AccessCase {
  const char* name;
  int32_t offset;
  int kind;   // meta_kind result
  int word;   // meta_word result
};

// The metatable holds the 8-byte record (kind 2, name) followed by the 12-byte record at 8 (kind
// 3, name, then here()+12 = 8+12 = 20).
TEST_F(LookupTest, RecordAccessStaysInsideTheMetatable) {
  MetaFileImage f;
  ModuleImage& m = f.add_module("Acc");
  m.add_type("T");  // 8-byte TYPE DEFINITION + 12-byte INTEGER = 20 bytes
  ASSERT_EQ(load(f), 0);
  ModuleDef* mod = findmodule("Acc");
  ASSERT_EQ(mod->metatable_size, 20);
  // At 16 the kind byte is the low byte of the word 20. At 19 a single byte (the word's top byte,
  // 0) can still be read, but a whole word would run past the 20-byte table.
  const std::vector<AccessCase> cases = {
      {"first record", 0, MK_TYPE_DEFINITION, 0},
      {"second record", 8, MK_INTEGER, 0},
      {"last word", 16, 20, 0},
      {"last byte", 19, 0, -1},
      {"one past the end", 20, -1, -1},
      {"negative", -1, -1, -1},
      {"far away", 0x7FFFFFFF, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(meta_kind(mod, c.offset), c.kind);
    int32_t w = 0;
    EXPECT_EQ(meta_word(mod, c.offset, &w), c.word);
  }
  // The name word of the record at 0 leads to "T". An offset in the middle of a word, or one far
  // past the table, gives null.
  EXPECT_STREQ(meta_record_name(mod, 0), "T");
  EXPECT_EQ(meta_record_name(mod, 17), nullptr);
  EXPECT_EQ(meta_record_name(mod, 0x7FFFFFFE), nullptr);
  // A pool offset equal to the pool size is already past the end, so it gives null.
  EXPECT_EQ(pool_name(mod, mod->pool_size), nullptr);
  EXPECT_EQ(pool_name(mod, -1), nullptr);
  EXPECT_STREQ(metakind2string(MK_RESOLUTION_TABLE), "RESOLUTION TABLE FOR ANY DEFINED BY");
  EXPECT_STREQ(metakind2string(MK_VALUE_CHARS), "VALUE (character string)");
  // Kinds with no text, such as 43 or 255, map to "UNKNOWN".
  EXPECT_STREQ(metakind2string(43), "UNKNOWN");
  EXPECT_STREQ(metakind2string(255), "UNKNOWN");
}

}  // namespace
