/*
 * ANY DEFINED BY resolution: where an ANY DEFINED BY record finds its table, look-ups
 * by number and by object identifier (found, not found, damaged tables), and the
 * object identifier cache: its ages, its limit of 32 entries, failed look-ups that
 * leave it as it was, and entries that are checked against their table before use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "parse_fixture.h"

using namespace parse_test;

namespace {

// Name of the type record at `offset` (the 23/24 record of a table entry).
std::string type_name_at(const ModuleDef* m, int32_t offset) {
  const char* n = meta_record_name(m, offset);
  return n != nullptr ? n : "(none)";
}

int32_t element_type(ModuleDef* m, const char* type, int element) {
  int32_t at = 0;
  EXPECT_EQ(findtype(m, type, &at), 0);
  at += 8 + 12;  // the SEQUENCE record, then its first element record
  for (int i = 0; i < element; ++i) {
    int32_t next = 0;
    meta_word(m, at + 4, &next);
    at = next;
  }
  return at + 8;  // mandatory elements: the type follows at +8
}

TEST_F(ParseTest, TablesOfAnyDefinedBy) {
  ModuleDef* m = findmodule(kTest);
  const char* member = nullptr;
  ModuleDef* table_module = nullptr;
  int32_t table = -1;
  ASSERT_EQ(any_defined_by_table(m, element_type(m, "Typed", 1), &member, &table_module, &table), 0);
  EXPECT_STREQ(member, "kind");
  EXPECT_EQ(table_module, m);
  EXPECT_EQ(meta_kind(m, table), MK_RESOLUTION_TABLE);

  struct IntKey {
    int32_t key;
    const char* type;  // null: no entry
  };
  for (const IntKey& k : {IntKey{1, "Number"}, IntKey{2, "Printable"}, IntKey{3, "Record"}, IntKey{4, "Small"},
                          IntKey{0, nullptr}, IntKey{5, nullptr}, IntKey{-1, nullptr}}) {
    SCOPED_TRACE(k.key);
    int32_t type = -1;
    const int r = type_for_int(table_module, table, k.key, &type);
    EXPECT_EQ(r, k.type ? 0 : 315);
    if (k.type) {
      EXPECT_EQ(type_name_at(m, type), k.type);
    }
  }
  EXPECT_EQ(any_defined_by_table(m, element_type(m, "Typed", 0), &member, &table_module, &table), 306);

  // An object identifier table reached through an import (ParlaneTest-Kinds imports
  // AttributeTable from AttributeTableMod).
  ModuleDef* kinds = findmodule("ParlaneTest-Kinds");
  ASSERT_EQ(any_defined_by_table(kinds, element_type(kinds, "Described", 1), &member, &table_module, &table), 0);
  EXPECT_STREQ(member, "type");
  EXPECT_STREQ(table_module->name, "AttributeTableMod");
  struct OidKey {
    const char* dotted;
    const char* type;
  };
  for (const OidKey& k : {OidKey{"2.5.4.3", "CommonName"}, OidKey{"2.5.4.6", "CountryName"},
                          OidKey{"2.5.4.7", "LocalityName"}, OidKey{"2.5.4.9", nullptr},
                          OidKey{"2.5.4", nullptr}}) {
    SCOPED_TRACE(k.dotted);
    unsigned char key[16];
    const int32_t n = oi_text_to_contents(k.dotted, static_cast<int32_t>(std::strlen(k.dotted)), key, sizeof key);
    ASSERT_GT(n, 0);
    int32_t type = -1;
    EXPECT_EQ(type_for_oi(table_module, table, key, n, &type), k.type ? 0 : 315);
    if (k.type) {
      EXPECT_EQ(type_name_at(table_module, type), k.type);
    }
  }
  EXPECT_EQ(type_for_oi(table_module, table, nullptr, 3, nullptr), 315);
}

TEST_F(ParseTest, ObjectIdentifierText) {
  struct OidText {
    const char* text;
    std::string contents;  // empty: refused
  };
  const OidText cases[] = {
      {"1.3.6.1", "\x2B\x06\x01"},
      {"2.5.4.3", "\x55\x04\x03"},
      {"0.0", std::string("\x00", 1)},
      {"2.999", "\x88\x37"},
      {"1.3.6.1.4.1.99999", "\x2B\x06\x01\x04\x01\x86\x8D\x1F"},
      {"1.3.4294967295", "\x2B\x8F\xFF\xFF\xFF\x7F"},
      {"1", ""}, {"3.0", ""}, {"0.40", ""}, {"1..3", ""}, {".1.3", ""}, {"1.3.", ""},
      {"1.3.4294967296", ""}, {"1.3.a", ""}, {"", ""},
  };
  for (const OidText& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char out[32];
    const int32_t n = oi_text_to_contents(c.text, static_cast<int32_t>(std::strlen(c.text)), out, sizeof out);
    if (c.contents.empty()) {
      EXPECT_EQ(n, -1);
    } else {
      ASSERT_EQ(n, static_cast<int32_t>(c.contents.size()));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), c.contents);
    }
  }
  unsigned char small[2];
  EXPECT_EQ(oi_text_to_contents("1.3.6.1", 7, small, sizeof small), -1);  // does not fit
}

// ---------------------------------------------------------------- crafted tables

class CacheTest : public CraftedTest {
 protected:
  // A module "AttributeTableMod" (the one whose look-ups are cached) with one table of
  // `count` entries keyed 1.2.1, 1.2.2, ...; entry i resolves to type "T<i % 2>".
  ModuleDef* load_table(int count, int32_t* table_offset) {
    asn1_test::MetaFileImage image;
    asn1_test::ModuleImage& m = image.add_module("AttributeTableMod");
    const int32_t t0 = m.add_type("T0");
    const int32_t t1 = m.add_type("T1");
    const int32_t table = m.here();
    const int32_t entry_size = 8 + 4 + 12;  // entry record, key (33, 2, 2A, n), type record 23
    m.record(MK_RESOLUTION_TABLE, {m.name("Table"), table + 12 + count * entry_size});
    m.add_symbol("Table", table);
    for (int i = 1; i <= count; ++i) {
      const int32_t entry = m.here();
      m.record(MK_RESOLUTION_ENTRY, {entry + entry_size});
      m.raw({MK_VALUE_OID, 2, 0x2A, static_cast<uint8_t>(i)});
      m.record(MK_SYMBOL_REFERENCE, {m.name(i % 2 ? "T1" : "T0"), i % 2 ? t1 : t0});
    }
    *table_offset = table;
    return load(image, "AttributeTableMod");
  }

  // Looks key 1.2.<i> up: the name of the type it resolves to, or "" for none.
  static std::string look_up(ModuleDef* m, int32_t table, int i) {
    const unsigned char key[2] = {0x2A, static_cast<unsigned char>(i)};
    int32_t type = -1;
    if (type_for_oi(m, table, key, 2, &type) != 0) return "";
    return type_name_at(m, type);
  }

  // Keys held by the cache, by their last octet, with the age of each.
  static std::map<int, uint32_t> cached() {
    std::map<int, uint32_t> out;
    for (const OICacheEntry& e : OIcache) {
      if (e.key_length > 0) out[e.key[e.key_length - 1]] = e.age;
    }
    return out;
  }
};

TEST_F(CacheTest, AgesFollowUse) {
  int32_t table = 0;
  ModuleDef* m = load_table(40, &table);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(look_up(m, table, 1), "T1");
  EXPECT_EQ(look_up(m, table, 2), "T0");
  EXPECT_EQ(look_up(m, table, 3), "T1");
  EXPECT_EQ(cached(), (std::map<int, uint32_t>{{1, 4}, {2, 2}, {3, 1}}));
  // A hit makes the entry the newest and ages only the entries newer than it was.
  EXPECT_EQ(look_up(m, table, 2), "T0");
  EXPECT_EQ(cached(), (std::map<int, uint32_t>{{1, 4}, {2, 1}, {3, 2}}));
  // A failed look-up leaves the cache as it was.
  const unsigned char missing[2] = {0x2A, 99};
  int32_t type = -1;
  EXPECT_EQ(type_for_oi(m, table, missing, 2, &type), 315);
  EXPECT_EQ(cached(), (std::map<int, uint32_t>{{1, 4}, {2, 1}, {3, 2}}));
  EXPECT_EQ(look_up(m, table, 4), "T0");
  EXPECT_EQ(cached(), (std::map<int, uint32_t>{{1, 8}, {2, 2}, {3, 4}, {4, 1}}));
}

TEST_F(CacheTest, HoldsAtMostThirtyTwoAndDropsTheOldest) {
  int32_t table = 0;
  ModuleDef* m = load_table(40, &table);
  ASSERT_NE(m, nullptr);
  for (int i = 1; i <= 32; ++i) ASSERT_EQ(look_up(m, table, i), i % 2 ? "T1" : "T0");
  std::map<int, uint32_t> c = cached();
  ASSERT_EQ(c.size(), 32u);
  EXPECT_EQ(c[1], 0x80000000u);
  EXPECT_EQ(c[32], 1u);
  std::set<uint32_t> ages;
  for (const auto& [key, age] : c) ages.insert(age);
  EXPECT_EQ(ages.size(), 32u);  // one rank each
  EXPECT_EQ(look_up(m, table, 1), "T1");  // a hit on the oldest: now the newest
  for (int i = 33; i <= 40; ++i) EXPECT_EQ(look_up(m, table, i), i % 2 ? "T1" : "T0");
  c = cached();
  EXPECT_EQ(c.size(), 32u);
  EXPECT_EQ(c.count(1), 1u);   // kept: it was used recently
  for (int i = 2; i <= 9; ++i) EXPECT_EQ(c.count(i), 0u) << i;  // the eight oldest went
  EXPECT_EQ(c[40], 1u);
}

TEST_F(CacheTest, EntriesAreCheckedAgainstTheirTable) {
  int32_t table = 0;
  ModuleDef* m = load_table(8, &table);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(look_up(m, table, 5), "T1");
  // Point the entry at another table entry: the look-up must not trust it.
  for (OICacheEntry& e : OIcache) {
    if (e.key_length > 0) e.position += 24;
  }
  EXPECT_EQ(look_up(m, table, 5), "T1");
  // Reload the module with other contents: the old entries must not answer.
  asn1_test::unload_all_modules();
  asn1_test::MetaFileImage image;
  asn1_test::ModuleImage& mi = image.add_module("AttributeTableMod");
  mi.add_type("T0");
  const int32_t u = mi.add_type("U");
  const int32_t t2 = mi.here();
  EXPECT_EQ(t2, table);  // the same place as before
  mi.record(MK_RESOLUTION_TABLE, {mi.name("Table"), t2 + 12 + 24});
  mi.add_symbol("Table", t2);
  mi.record(MK_RESOLUTION_ENTRY, {t2 + 12 + 24});
  mi.raw({MK_VALUE_OID, 2, 0x2A, 6});  // key 1.2.6
  mi.record(MK_SYMBOL_REFERENCE, {mi.name("U"), u});
  ModuleDef* again = load(image, "AttributeTableMod");
  ASSERT_NE(again, nullptr);
  int32_t type = -1;
  const unsigned char five[2] = {0x2A, 5};
  EXPECT_EQ(type_for_oi(again, t2, five, 2, &type), 315);
}

TEST_F(CacheTest, OnlyForItsModuleWhileSwitchedOn) {
  int32_t table = 0;
  ModuleDef* m = load_table(4, &table);
  ASSERT_NE(m, nullptr);
  cache_on = 0;
  EXPECT_EQ(look_up(m, table, 1), "T1");
  cache_on = 1;
  EXPECT_TRUE(cached().empty());
  EXPECT_EQ(look_up(m, table, 1), "T1");
  EXPECT_EQ(cached().size(), 1u);
}

TEST_F(CraftedTest, DamagedTables) {
  asn1_test::MetaFileImage image;
  asn1_test::ModuleImage& m = image.add_module("Crafted");
  const int32_t t = m.add_type("T");
  // An entry whose "next" points back at itself.
  const int32_t looping = m.here();
  m.record(MK_RESOLUTION_TABLE, {m.name("Looping"), looping + 12 + 24 + 24});
  m.add_symbol("Looping", looping);
  m.record(MK_RESOLUTION_ENTRY, {looping + 12});
  m.record(MK_VALUE_NUMBER, {1});
  m.record(MK_SYMBOL_REFERENCE, {m.name("T"), t});
  m.record(MK_RESOLUTION_ENTRY, {looping + 12});
  m.record(MK_VALUE_NUMBER, {2});
  m.record(MK_SYMBOL_REFERENCE, {m.name("T"), t});
  // An entry whose type is no reference.
  const int32_t untyped = m.here();
  m.record(MK_RESOLUTION_TABLE, {m.name("Untyped"), untyped + 12 + 20});
  m.add_symbol("Untyped", untyped);
  m.record(MK_RESOLUTION_ENTRY, {untyped + 12 + 20});
  m.record(MK_VALUE_NUMBER, {1});
  m.record(MK_INTEGER, {m.name("T")});
  // A table whose end lies outside the metatable.
  const int32_t endless = m.record(MK_RESOLUTION_TABLE, {m.name("Endless"), 0x7FFFFFF0});
  m.add_symbol("Endless", endless);
  ModuleDef* mod = load(image, "Crafted");
  ASSERT_NE(mod, nullptr);
  int32_t type = -1;
  EXPECT_EQ(type_for_int(mod, looping, 1, &type), 0);    // found before the loop
  EXPECT_EQ(type_for_int(mod, looping, 3, &type), 306);  // the walk refuses to go back
  EXPECT_EQ(type_for_int(mod, untyped, 1, &type), 306);
  EXPECT_EQ(type_for_int(mod, endless, 1, &type), 306);
  EXPECT_EQ(type_for_int(mod, t, 1, &type), 306);        // not a table
  EXPECT_EQ(type_for_int(nullptr, 0, 1, &type), 306);
}

}  // namespace
