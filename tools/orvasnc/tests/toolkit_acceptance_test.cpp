// Acceptance of orvasnc's output by the ASN.1 toolkit itself: the files the
// build compiles (snmp.dat and the test modules in asn1-test/) are loaded
// with readdatfile, every top-level definition is looked up with the
// look-up of its kind (and refused by the look-ups of the other kinds), and
// the imports resolve. The expected names, kinds and offsets come from the
// tests' independent reader of the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asn1_meta.h"
#include "datreader.h"

namespace {

const std::string kSnmpDat = std::string(PARLANE_RUN_DIR) + "/snmp.dat";
const std::string kTestDir = std::string(PARLANE_BINARY_DIR) + "/asn1-test";

datreader::File readWithTestReader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  datreader::File f;
  std::string error;
  EXPECT_TRUE(datreader::readDat(bytes, f, error)) << path << ": " << error;
  return f;
}

// Each test starts and ends with an empty module list.
class ToolkitLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    init_parser();
  }
  void TearDown() override {
    while (modules != nullptr) ASSERT_EQ(unloadmodule(modules), 0);
    initmodules();
  }
};

// Every definition of every module of `path` is found by the look-up of its
// kind, at the offset the file holds, and not found by the other look-ups.
void expectEveryDefinitionFound(const std::string& path) {
  datreader::File f = readWithTestReader(path);
  ASSERT_FALSE(f.modules.empty()) << path;
  for (const auto& m : f.modules) {
    std::string moduleName = datreader::poolString(f, m.name);
    SCOPED_TRACE(moduleName);
    ModuleDef* def = findmodule(moduleName.c_str());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->symbol_count, static_cast<int32_t>(m.symbols.size()));
    for (uint32_t off : m.symbols) {
      uint8_t kind = m.metatable[off];
      std::string name = datreader::poolString(f, m.metatable[off + 4] | m.metatable[off + 5] << 8 |
                                                      m.metatable[off + 6] << 16 | m.metatable[off + 7] << 24);
      SCOPED_TRACE(name);
      int32_t found = -1;
      struct Lookup {
        int kind;
        int (*fn)(ModuleDef*, const char*, int32_t*);
      };
      const Lookup lookups[] = {{2, findtype}, {39, findval}, {30, findtbl}};
      int matches = 0;
      for (const auto& l : lookups) {
        found = -1;
        int rc = l.fn(def, name.c_str(), &found);
        if (l.kind == kind) {
          EXPECT_EQ(rc, 0) << "look-up for kind " << l.kind;
          EXPECT_EQ(found, static_cast<int32_t>(off));
          EXPECT_EQ(meta_kind(def, found), kind);
          ++matches;
        } else {
          EXPECT_EQ(rc, -1) << "look-up for kind " << l.kind << " must refuse a record of kind " << int(kind);
        }
      }
      EXPECT_EQ(matches, 1) << "top-level record of kind " << int(kind);
    }
  }
}

TEST_F(ToolkitLoad, SnmpDatLoadsAndResolves) {
  ASSERT_EQ(readdatfile(kSnmpDat.c_str()), 0);
  EXPECT_NE(findmodule("RFC1155-SMI"), nullptr);
  EXPECT_NE(findmodule("RFC1157-SNMP"), nullptr);
  EXPECT_EQ(resolveallimports(), 0);
  expectEveryDefinitionFound(kSnmpDat);

  // every import of the message module now points at a type definition
  ModuleDef* snmp = findmodule("RFC1157-SNMP");
  ModuleDef* smi = findmodule("RFC1155-SMI");
  ASSERT_EQ(snmp->import_count, 4);
  for (int i = 0; i < snmp->import_count; ++i) {
    EXPECT_EQ(snmp->imports[i].module, smi);
    EXPECT_EQ(meta_kind(smi, snmp->imports[i].offset), MK_TYPE_DEFINITION);
  }
  int32_t message = -1;
  EXPECT_EQ(findtype(snmp, "MessageV1", &message), 0);
}

TEST_F(ToolkitLoad, TestModulesLoadResolveAndFindEveryDefinition) {
  for (const char* file : {"toolkit.dat", "base.dat", "relay.dat"})
    ASSERT_EQ(readdatfile((kTestDir + "/" + file).c_str()), 0) << file;
  EXPECT_EQ(resolveallimports(), 0);
  for (const char* file : {"toolkit.dat", "base.dat", "relay.dat"}) expectEveryDefinitionFound(kTestDir + "/" + file);

  // ParlaneTest-User imports Thing from the relay, which only re-exports it
  ModuleDef* user = findmodule("ParlaneTest-User");
  ModuleDef* base = findmodule("ParlaneTest-Base");
  ASSERT_TRUE(user && base);
  int32_t thing = -1;
  ASSERT_EQ(findtype(base, "Thing", &thing), 0);
  ASSERT_GE(user->import_count, 1);
  EXPECT_STREQ(pool_name(user, user->imports[0].symbol_name), "Thing");
  EXPECT_EQ(user->imports[0].module, base);
  EXPECT_EQ(user->imports[0].offset, thing);

  // the distinguished-name types and the CMIP module are where the toolkit looks
  initialize_special_types();
  ModuleDef* framework = findmodule("InformationFramework");
  int32_t dn = -1, rdn = -1;
  ASSERT_EQ(findtype(framework, "DistinguishedName", &dn), 0);
  ASSERT_EQ(findtype(framework, "RDNSequence", &rdn), 0);
  EXPECT_EQ(DN_entry.module, framework);
  EXPECT_EQ(DN_entry.dn_offset, dn);
  EXPECT_EQ(DN_entry.rdn_offset, rdn);
  EXPECT_EQ(initfindmodule(), 0);
  EXPECT_EQ(findmodule("CMIP-1"), CMIP_moddef_ptr);
  EXPECT_NE(CMIP_moddef_ptr, nullptr);
}

TEST_F(ToolkitLoad, RelayAloneLeavesItsImportUnresolved) {
  ASSERT_EQ(readdatfile((kTestDir + "/relay.dat").c_str()), 0);
  EXPECT_EQ(resolveallimports(), -2);
  ASSERT_EQ(readdatfile((kTestDir + "/base.dat").c_str()), 0);
  EXPECT_EQ(resolveallimports(), 0);
}

}  // namespace
