/*
 * Tests of readdatfile on hand-built metadata files: a cut at every field, version
 * lines, a file that ends after its pool, loading twice, lying counts and offsets.
 * Each case checks the result, the message number reported, which modules stayed
 * loaded, and that the load left no memory or file descriptor behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "asn1_meta.h"
#include "metafile_writer.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace asn1_test;

namespace {

// Walks the global module list from its head through next and returns the names in list order; the
// tests expect the module loaded last to come first, as kBoth shows.
std::vector<std::string> loaded_names() {
  std::vector<std::string> names;
  for (const ModuleDef* m = modules; m != nullptr; m = m->next) names.emplace_back(m->name);
  return names;
}

// Two modules in one file: Alpha-Mod imports Banana from Beta-Mod.
MetaFileImage two_module_file() {
  // Alpha-Mod gets one type, one value and one table, which the complete-file test counts as three
  // symbols, plus one import of Beta-Mod's Banana and one export; its attribute is checked after
  // loading. Beta-Mod only defines and exports Banana, so a cut inside it can leave Alpha-Mod
  // already loaded.
  MetaFileImage f;
  ModuleImage& a = f.add_module("Alpha-Mod");
  const int32_t apple = a.add_type("Apple");
  a.add_value("avocado", 5);
  a.add_table("Almond");
  a.add_import("Beta-Mod", "Banana");
  a.add_export("Apple", apple);
  a.attribute = 0x1234;
  ModuleImage& b = f.add_module("Beta-Mod");
  const int32_t banana = b.add_type("Banana");
  b.add_export("Banana", banana);
  return f;
}

// Holds what one load reported. The leak fields stay zero unless run was asked to release, so
// expect_nothing_left only means something after load_and_release or run(path, true).
struct LoadOutcome {
  int result = 0;
  std::vector<int> messages;
  std::vector<std::string> modules;
  long leaked_blocks = 0;      // when the modules were released at once
  long long leaked_bytes = 0;
  int leaked_fds = 0;
};

class ReadDatFileTest : public testing::Test {
 protected:
  // The error message file must be read first, because message_numbers finds reports only by their
  // numbers. The global module list is emptied so that an earlier test's modules do not make this
  // load look like a repeated one.
  void SetUp() override {
    ASSERT_EQ(read_error_file(project_error_file().c_str()), 0);
    unload_all_modules();
  }
  void TearDown() override { unload_all_modules(); }

  // Every call writes the same test.dat in this test's temporary directory, so each load replaces
  // the file the previous one used.
  std::string store(const std::string& bytes) {
    const std::string path = dir_.file("test.dat");
    write_file(path, bytes);
    return path;
  }

  // Loads a file and keeps what it loaded.
  LoadOutcome load(const std::string& bytes) { return run(store(bytes), false); }
  // Loads a file, notes what it loaded, releases every module and measures what
  // is left.  Nothing is allocated between the two measurements but by the
  // toolkit itself.
  LoadOutcome load_and_release(const std::string& bytes) { return run(store(bytes), true); }

  // The steps are ordered so that only the toolkit allocates between the two measurements. Capture
  // starts before the baseline, names go into the fixed char arrays rather than strings, and the
  // captured text and the name vector are built only after the last measurement. Names are copied
  // before release because unloading takes the ModuleDef records away. At most eight are kept,
  // each cut to 31 characters and still zero-terminated by the cleared array.
  LoadOutcome run(const std::string& path, bool release) {
    LoadOutcome o;
    char names[8][32] = {};
    int count = 0;
    testing::internal::CaptureStderr();
    const AllocStats before = alloc_stats();
    const int fds = open_fd_count();
    o.result = readdatfile(path.c_str());
    for (const ModuleDef* m = modules; m != nullptr && count < 8; m = m->next)
      std::strncpy(names[count++], m->name, sizeof names[0] - 1);
    if (release) {
      unload_all_modules();
      // Differences against the baseline: a positive count is memory or descriptors the load kept
      // after every module was released.
      o.leaked_blocks = alloc_stats().live_blocks - before.live_blocks;
      o.leaked_bytes = alloc_stats().live_bytes - before.live_bytes;
      o.leaked_fds = open_fd_count() - fds;
    }
    o.messages = message_numbers(testing::internal::GetCapturedStderr());
    for (int i = 0; i < count; ++i) o.modules.emplace_back(names[i]);
    return o;
  }

  static void expect_nothing_left(const LoadOutcome& o) {
    EXPECT_EQ(o.leaked_blocks, 0);
    EXPECT_EQ(o.leaked_bytes, 0);
    EXPECT_EQ(o.leaked_fds, 0);
  }

  TempDir dir_;
};

struct CutCase {
  const char* field;
  bool inside;  // cut in the middle of the field, else right before it
  int result;
  std::vector<int> messages;
  std::vector<std::string> modules;
};

const std::vector<std::string> kNone;
const std::vector<std::string> kAlpha = {"Alpha-Mod"};
const std::vector<std::string> kBoth = {"Beta-Mod", "Alpha-Mod"};

TEST_F(ReadDatFileTest, FileCutAtEveryField) {
  // The table shows two kinds of end. A file that stops exactly where a module's metatable size
  // would start reads as a clean end, with result 0 and no report. Any other cut gives -5 with
  // report 6. A cut in Beta-Mod's fields leaves Alpha-Mod loaded, as kAlpha records, and every
  // case must still release everything.
  const std::vector<CutCase> cases = {
      {"version", false, -5, {6}, kNone},  // empty file
      {"version", true, -5, {6}, kNone},
      {"pool size", false, -5, {6}, kNone},
      {"pool size", true, -5, {6}, kNone},
      {"pool", false, -5, {6}, kNone},
      {"pool", true, -5, {6}, kNone},
      {"Alpha-Mod metatable size", false, 0, {}, kNone},  // ends right after the pool
      {"Alpha-Mod metatable size", true, -5, {6}, kNone},
      {"Alpha-Mod metatable", false, -5, {6}, kNone},
      {"Alpha-Mod metatable", true, -5, {6}, kNone},
      {"Alpha-Mod symbol count", false, -5, {6}, kNone},
      {"Alpha-Mod symbol count", true, -5, {6}, kNone},
      {"Alpha-Mod symbol index", false, -5, {6}, kNone},
      {"Alpha-Mod symbol index", true, -5, {6}, kNone},
      {"Alpha-Mod import count", false, -5, {6}, kNone},
      {"Alpha-Mod import count", true, -5, {6}, kNone},
      {"Alpha-Mod import table", false, -5, {6}, kNone},
      {"Alpha-Mod import table", true, -5, {6}, kNone},
      {"Alpha-Mod export count", false, -5, {6}, kNone},
      {"Alpha-Mod export count", true, -5, {6}, kNone},
      {"Alpha-Mod export table", false, -5, {6}, kNone},
      {"Alpha-Mod export table", true, -5, {6}, kNone},
      {"Alpha-Mod module name", false, -5, {6}, kNone},
      {"Alpha-Mod module name", true, -5, {6}, kNone},
      {"Alpha-Mod module attribute", false, -5, {6}, kNone},
      {"Alpha-Mod module attribute", true, -5, {6}, kNone},
      {"Beta-Mod metatable size", false, 0, {}, kAlpha},
      {"Beta-Mod metatable size", true, -5, {6}, kAlpha},
      {"Beta-Mod metatable", false, -5, {6}, kAlpha},
      {"Beta-Mod metatable", true, -5, {6}, kAlpha},
      {"Beta-Mod symbol count", true, -5, {6}, kAlpha},
      {"Beta-Mod symbol index", true, -5, {6}, kAlpha},
      {"Beta-Mod import count", false, -5, {6}, kAlpha},
      {"Beta-Mod export count", true, -5, {6}, kAlpha},
      {"Beta-Mod export table", true, -5, {6}, kAlpha},
      {"Beta-Mod module name", false, -5, {6}, kAlpha},
      {"Beta-Mod module attribute", true, -5, {6}, kAlpha},
  };
  std::vector<FieldMark> marks;
  const std::string full = two_module_file().bytes(&marks);
  // For each case the mark with that field name is looked up, the last one winning if names
  // repeat, and the file is cut there. Inside cuts take the midpoint: a four-byte count spanning
  // bytes 10 to 14 is cut at 10 + 4 / 2 = 12, which leaves two of its bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.inside ? " (inside)" : " (before)"));
    const FieldMark* mark = nullptr;
    for (const auto& m : marks) {
      if (m.field == c.field) mark = &m;
    }
    ASSERT_NE(mark, nullptr);
    // An inside cut needs a field of at least two bytes; with one byte the midpoint would equal
    // the start and repeat the before case.
    ASSERT_TRUE(!c.inside || mark->end - mark->start > 1);
    const std::size_t cut = c.inside ? mark->start + (mark->end - mark->start) / 2 : mark->start;
    const LoadOutcome o = load_and_release(full.substr(0, cut));
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.messages, c.messages);
    EXPECT_EQ(o.modules, c.modules);
    expect_nothing_left(o);
  }
}

// Both modules must point at the same pool. The import is left unresolved: after loading, its
// module pointer is null and its offset zero.
TEST_F(ReadDatFileTest, CompleteFileLoadsBothModulesSharingOnePool) {
  const LoadOutcome o = load(two_module_file().bytes());
  ASSERT_EQ(o.result, 0);
  EXPECT_TRUE(o.messages.empty());
  ASSERT_EQ(o.modules, kBoth);
  // Beta-Mod, read second, is at the head of the list.
  const ModuleDef* beta = modules;
  const ModuleDef* alpha = modules->next;
  EXPECT_EQ(alpha->pool, beta->pool);
  EXPECT_EQ(alpha->reserved, 0);
  EXPECT_EQ(alpha->attribute, 0x1234);
  EXPECT_EQ(alpha->symbol_count, 3);
  EXPECT_EQ(alpha->import_count, 1);
  EXPECT_EQ(alpha->export_count, 1);
  EXPECT_STREQ(pool_name(alpha, alpha->imports[0].module_name), "Beta-Mod");
  EXPECT_STREQ(pool_name(alpha, alpha->imports[0].symbol_name), "Banana");
  EXPECT_EQ(alpha->imports[0].module, nullptr);
  EXPECT_EQ(alpha->imports[0].offset, 0);
  // The modules are unloaded first because loading the same file while they are present is refused
  // with -1, as SameFileTwiceStopsAtTheFirstModule shows. The second load then checks that a full
  // load leaves nothing once it is released.
  unload_all_modules();
  expect_nothing_left(load_and_release(two_module_file().bytes()));
}

struct VersionCase {
  const char* name;
  std::string first_line;  // bytes before the pool size
  int result;
  std::vector<int> messages;
};

TEST_F(ReadDatFileTest, VersionLine) {
  // rest is the file without its version line: the length of version_string plus one for its
  // newline. Each case puts another first line in front of it.
  const std::string rest = two_module_file().bytes().substr(std::strlen(version_string) + 1);
  // Only the exact current line is accepted. Any other line gives -4 with report 19 and no module
  // loaded, even one that differs only by a trailing blank or a missing suffix.
  const std::vector<VersionCase> cases = {
      {"current", "ASN1/BER version 2.22a for UNIX\n", 0, {}},
      {"without the suffix", "ASN1/BER version 2.22\n", -4, {19}},
      {"trailing blank", "ASN1/BER version 2.22a for UNIX \n", -4, {19}},
      {"no newline within 49 bytes", std::string(60, 'x') + "\n", -4, {19}},
      {"empty line", "\n", -4, {19}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadOutcome o = load_and_release(c.first_line + rest);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.messages, c.messages);
    EXPECT_EQ(o.modules.size(), c.result == 0 ? 2u : 0u) << "another version is refused before any module";
    expect_nothing_left(o);
  }
}

TEST_F(ReadDatFileTest, VersionLineCutBeforeItsNewline) {
  // Without its newline the line counts as a cut file: -5 with report 6, not the -4 of a wrong
  // version.
  const LoadOutcome o = load_and_release("ASN1/BER version 2.22a for UNIX");
  EXPECT_EQ(o.result, -5);
  EXPECT_EQ(o.messages, std::vector<int>{6});
  expect_nothing_left(o);
}

TEST_F(ReadDatFileTest, SameFileTwiceStopsAtTheFirstModule) {
  const std::string bytes = two_module_file().bytes();
  // A second load of the same file fails with -1 and report 18 when it reaches the first module
  // already loaded, and the modules from the first load stay as they were.
  ASSERT_EQ(load(bytes).result, 0);
  // Measured with the first load's modules in place: the second load must keep
  // nothing at all.
  const std::string path = store(bytes);
  testing::internal::CaptureStderr();
  // Stats are taken right around readdatfile, before the captured text is turned into a string, so
  // only the toolkit's own allocations count.
  const AllocStats before = alloc_stats();
  const int result = readdatfile(path.c_str());
  const AllocStats after = alloc_stats();
  const std::vector<int> messages = message_numbers(testing::internal::GetCapturedStderr());
  EXPECT_EQ(result, -1);
  EXPECT_EQ(messages, std::vector<int>{18});
  EXPECT_EQ(after.live_blocks, before.live_blocks) << "the second load kept nothing";
  EXPECT_EQ(after.live_bytes, before.live_bytes);
  EXPECT_EQ(loaded_names(), kBoth);
}

TEST_F(ReadDatFileTest, MissingFile) {
  // No file is stored, so run is called on a path that does not exist: result -3 with report 5.
  const LoadOutcome o = run(dir_.file("absent.dat"), true);
  EXPECT_EQ(o.result, -3);
  EXPECT_EQ(o.messages, std::vector<int>{5});
  expect_nothing_left(o);
}

struct PatchCase {
  const char* name;
  const char* field;
  // Picks which four-byte word of the field is overwritten: word 1 replaces the bytes from start +
  // 4 to start + 7 with value in little-endian order.
  std::size_t word;  // index of the 4-byte word in the field
  int32_t value;
  int result;
  std::vector<std::string> modules;
};

// Counts and offsets that do not fit the file are refused without allocating them.
TEST_F(ReadDatFileTest, LyingCountsAndOffsets) {
  // A negative metatable size is read as the end of the file (result 0, no report), whereas every
  // other lie gives -5 with report 6. A lie in Beta-Mod's fields leaves Alpha-Mod loaded.
  const std::vector<PatchCase> cases = {
      {"huge pool size", "pool size", 0, 0x7FFFFFFF, -5, kNone},
      {"negative pool size", "pool size", 0, -1, -5, kNone},
      {"huge metatable", "Alpha-Mod metatable size", 0, 0x7FFFFFFF, -5, kNone},
      {"negative metatable size ends the file", "Alpha-Mod metatable size", 0, -1, 0, kNone},
      {"huge symbol count", "Alpha-Mod symbol count", 0, 0x7FFFFFFF, -5, kNone},
      {"negative symbol count", "Alpha-Mod symbol count", 0, -2, -5, kNone},
      {"huge import count", "Alpha-Mod import count", 0, 0x7FFFFFFF, -5, kNone},
      {"huge export count", "Beta-Mod export count", 0, 0x10000000, -5, kAlpha},
      {"symbol outside the metatable", "Alpha-Mod symbol index", 1, 100000, -5, kNone},
      {"negative symbol offset", "Alpha-Mod symbol index", 0, -4, -5, kNone},
      {"symbol record at the very end", "Beta-Mod symbol index", 0, 20, -5, kAlpha},
      {"module name outside the pool", "Alpha-Mod module name", 0, 5000, -5, kNone},
      {"import name outside the pool", "Alpha-Mod import table", 1, -7, -5, kNone},
      {"export offset outside the metatable", "Alpha-Mod export table", 1, 9999, -5, kNone},
  };
  std::vector<FieldMark> marks;
  const std::string full = two_module_file().bytes(&marks);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = full;
    // Every mark with the field name is patched. The assertion after the loop catches a name that
    // matched nothing, or a value equal to the one already there.
    for (const auto& m : marks) {
      if (m.field == c.field) bytes.replace(m.start + 4 * c.word, 4, le32(c.value));
    }
    ASSERT_NE(bytes, full);
    const std::string path = store(bytes);
    // The peak is reset so that the allocation peak during this load, less the live bytes before
    // it, must stay under 1 MiB. A count like 0x7FFFFFFF allocated as given would far exceed that.
    reset_alloc_peak();
    const long long before = alloc_stats().live_bytes;
    const LoadOutcome o = run(path, true);
    EXPECT_LT(alloc_peak_bytes() - before, 1 << 20) << "no allocation beyond the file's size";
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.messages, c.result == 0 ? std::vector<int>{} : std::vector<int>{6});
    EXPECT_EQ(o.modules, c.modules);
    expect_nothing_left(o);
  }
}

}  // namespace
