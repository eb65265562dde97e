/*
 * Tests over metadata compiled by the project's ASN.1 compiler from data/asn1:
 * the test modules (InformationFramework, CMIP-1, AttributeTableMod,
 * ParlaneTest-Kinds), an import chain split over two files, and snmp.dat.
 * Every symbol of every module must be found by the look-up of its kind, imports
 * must resolve, and every prefix of a real file must load cleanly or fail cleanly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "asn1_meta.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace asn1_test;

namespace {

const std::string kToolkit = std::string(PARLANE_BINARY_DIR) + "/asn1-test/toolkit.dat";
const std::string kBase = std::string(PARLANE_BINARY_DIR) + "/asn1-test/base.dat";
const std::string kRelay = std::string(PARLANE_BINARY_DIR) + "/asn1-test/relay.dat";
const std::string kSnmp = std::string(PARLANE_RUN_DIR) + "/snmp.dat";

class CompiledDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every test reads the project error file so that reports have their texts, and clears all
    // loaded modules so that nothing from an earlier test is found or resolved.
    ASSERT_EQ(read_error_file(project_error_file().c_str()), 0);
    unload_all_modules();
  }
  void TearDown() override { unload_all_modules(); }

  static int load(const std::string& path) {
    int r = 0;
    // Load messages go to captured stderr and are dropped; only the return value is checked.
    capture_stderr([&] { r = readdatfile(path.c_str()); });
    return r;
  }
  static int resolve_all() {
    int r = 0;
    capture_stderr([&] { r = resolveallimports(); });
    return r;
  }
  // PrintUnresolvedImports needs a FILE*, so open_memstream gathers its output in a malloc'd
  // buffer; text and size are valid only after fclose, and the buffer is freed once copied.
  static std::string unresolved_report() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    PrintUnresolvedImports(out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
  }
};

// Each symbol of the index is found again by the look-up that matches its kind.
void expect_every_symbol_found(ModuleDef* m) {
  ASSERT_GT(m->symbol_count, 0) << m->name;
  for (int32_t i = 0; i < m->symbol_count; ++i) {
    // The index holds record offsets into the module; meta_record_name and meta_kind read the
    // record at each offset.
    const int32_t at = m->symbols[i];
    const char* name = meta_record_name(m, at);
    ASSERT_NE(name, nullptr);
    SCOPED_TRACE(std::string(m->name) + "." + name);
    int32_t offset = -1;
    switch (meta_kind(m, at)) {
      case MK_TYPE_DEFINITION:
        EXPECT_EQ(findtype(m, name, &offset), 0);
        // The look-up for another kind must miss and return -1, so a type name is never taken for
        // a value; these calls pass a null offset pointer.
        EXPECT_EQ(findval(m, name, nullptr), -1);
        break;
      case MK_VALUE_DEFINITION:
        EXPECT_EQ(findval(m, name, &offset), 0);
        EXPECT_EQ(findtype(m, name, nullptr), -1);
        break;
      case MK_RESOLUTION_TABLE:
        EXPECT_EQ(findtbl(m, name, &offset), 0);
        EXPECT_EQ(findtype(m, name, nullptr), -1);
        break;
      default:
        ADD_FAILURE() << "top-level record of kind " << meta_kind(m, at);
    }
    // The offset the look-up writes must be the very record the index points at.
    EXPECT_EQ(offset, at);
    if (i > 0) {
      // strcmp must give less than zero for each neighbouring pair, so a repeated name fails as
      // well as an unsorted one.
      EXPECT_LT(std::strcmp(meta_record_name(m, m->symbols[i - 1]), name), 0) << "index sorted";
    }
  }
}

TEST_F(CompiledDataTest, TestModulesLoadAndEverySymbolIsFound) {
  ASSERT_EQ(load(kToolkit), 0);
  for (const char* name : {"InformationFramework", "CMIP-1", "AttributeTableMod", "ParlaneTest-Kinds"}) {
    ModuleDef* m = findmodule(name);
    ASSERT_NE(m, nullptr) << name;
    expect_every_symbol_found(m);
  }
  ModuleDef* cmip = findmodule("CMIP-1");
  int32_t offset = 0;
  EXPECT_EQ(findtype(cmip, "ROIVapdu", &offset), 0);
  EXPECT_EQ(findtbl(cmip, "CMIPArguments", &offset), 0);
  // CMIPArguments exists only as a table, so findtype must not find it even though findtbl does.
  EXPECT_EQ(findtype(cmip, "CMIPArguments", &offset), -1);
  ModuleDef* inf = findmodule("InformationFramework");
  EXPECT_EQ(findval(inf, "cn", &offset), 0);
  EXPECT_EQ(findtype(inf, "cn", &offset), -1);
  EXPECT_EQ(findtbl(inf, "AttributeValues", &offset), 0);
}

TEST_F(CompiledDataTest, TestModulesResolveTheirImports) {
  ASSERT_EQ(load(kToolkit), 0);
  EXPECT_EQ(resolve_all(), 0);
  const std::string report = unresolved_report();
  EXPECT_NE(report.find("\n0 unresolved imported symbols\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("--->"), std::string::npos) << report;
}

TEST_F(CompiledDataTest, CmipAndDistinguishedNameEntries) {
  ASSERT_EQ(load(kToolkit), 0);
  // initfindmodule returns 0 and sets CMIP_moddef_ptr to the same module findmodule returns for
  // CMIP-1.
  EXPECT_EQ(initfindmodule(), 0);
  ASSERT_NE(CMIP_moddef_ptr, nullptr);
  EXPECT_EQ(findmodule("CMIP-1"), CMIP_moddef_ptr);
  EXPECT_STREQ(CMIP_moddef_ptr->name, "CMIP-1");
  // initialize_special_types fills DN_entry with the InformationFramework module and the offsets
  // of its DistinguishedName and RDNSequence type records.
  initialize_special_types();
  ASSERT_EQ(DN_entry.module, findmodule("InformationFramework"));
  EXPECT_EQ(meta_kind(DN_entry.module, DN_entry.dn_offset), MK_TYPE_DEFINITION);
  EXPECT_STREQ(meta_record_name(DN_entry.module, DN_entry.dn_offset), "DistinguishedName");
  EXPECT_STREQ(meta_record_name(DN_entry.module, DN_entry.rdn_offset), "RDNSequence");
}

TEST_F(CompiledDataTest, ImportChainAcrossTwoFiles) {
  ASSERT_EQ(load(kRelay), 0);
  // With only relay.dat loaded, resolving gives -2 and the report marks both Thing imports with an
  // arrow, since the base module is absent.
  EXPECT_EQ(resolve_all(), -2);
  const std::string alone = unresolved_report();
  EXPECT_NE(alone.find("--->ParlaneTest-Base.Thing"), std::string::npos) << alone;
  EXPECT_NE(alone.find("--->ParlaneTest-Relay.Thing"), std::string::npos) << alone;

  // Loading base.dat afterwards and resolving again gives 0, so resolution can run again once more
  // modules are present.
  ASSERT_EQ(load(kBase), 0);
  EXPECT_EQ(resolve_all(), 0);
  ModuleDef* user = findmodule("ParlaneTest-User");
  ASSERT_NE(user, nullptr);
  for (int32_t i = 0; i < user->import_count; ++i) {
    const ImportEntry& imp = user->imports[i];
    ASSERT_NE(imp.module, nullptr);
    const char* symbol = pool_name(user, imp.symbol_name);
    SCOPED_TRACE(symbol);
    // Thing is defined in the base module and reached through the relay.
    EXPECT_STREQ(imp.module->name, std::strcmp(symbol, "Thing") == 0 ? "ParlaneTest-Base" : "ParlaneTest-Relay");
    EXPECT_EQ(meta_kind(imp.module, imp.offset), MK_TYPE_DEFINITION);
    EXPECT_STREQ(meta_record_name(imp.module, imp.offset), symbol);
  }
}

TEST_F(CompiledDataTest, SnmpMetadataLoadsAndResolves) {
  ASSERT_EQ(load(kSnmp), 0);
  ASSERT_NE(findmodule("RFC1155-SMI"), nullptr);
  ModuleDef* snmp = findmodule("RFC1157-SNMP");
  ASSERT_NE(snmp, nullptr);
  EXPECT_EQ(resolve_all(), 0);
  int32_t offset = 0;
  EXPECT_EQ(findtype(snmp, "MessageV1", &offset), 0);
  expect_every_symbol_found(snmp);
  expect_every_symbol_found(findmodule("RFC1155-SMI"));
}

// Every prefix of a real file: a clean load of the whole modules it holds, or -5
// with message 6; never anything kept behind.
TEST_F(CompiledDataTest, EveryPrefixOfARealFile) {
  // Each file is cut at every byte count, written to a temporary file and loaded as if it were
  // whole.
  for (const std::string& source : {kSnmp, kToolkit}) {
    SCOPED_TRACE(source);
    const std::string bytes = read_file(source);
    ASSERT_GT(bytes.size(), 100u);
    TempDir dir;
    const std::string path = dir.file("cut.dat");
    int previous_modules = 0;
    int clean_ends = 0;
    int failures = 0;
    testing::internal::CaptureStderr();
    // The cut runs from 0 to the full size inclusive, so the empty file and the complete file are
    // both tried.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      write_file(path, bytes.substr(0, cut));
      // The counts taken around load and unload must match, so a refused prefix that left any
      // allocation behind fails the test.
      const AllocStats before = alloc_stats();
      const int result = readdatfile(path.c_str());
      int loaded = 0;
      // Modules are counted on the global list before unload_all_modules empties it.
      for (const ModuleDef* m = modules; m != nullptr; m = m->next) ++loaded;
      unload_all_modules();
      const AllocStats after = alloc_stats();
      SCOPED_TRACE(cut);
      ASSERT_TRUE(result == 0 || result == -5) << result;
      ASSERT_EQ(after.live_blocks, before.live_blocks);
      ASSERT_EQ(after.live_bytes, before.live_bytes);
      // A longer prefix never loads fewer modules than a shorter one.
      ASSERT_GE(loaded, previous_modules);
      previous_modules = loaded;
      if (result == 0) ++clean_ends;
      if (result != 0) ++failures;
    }
    const std::vector<int> messages = message_numbers(testing::internal::GetCapturedStderr());
    EXPECT_EQ(messages, std::vector<int>(static_cast<std::size_t>(failures), 6)) << "one message 6 per failed load";
    // previous_modules ends as the module count of the whole file; a file of 4 modules must give
    // exactly 5 cuts that load with 0.
    EXPECT_EQ(clean_ends, previous_modules + 1) << "after the pool and after each module";
  }
}

}  // namespace
