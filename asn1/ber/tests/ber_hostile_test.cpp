/*
 * Decoder tests for damaged and hostile input: every row must fail with its own error
 * number, leave no tree, and give back every node it made (the fixture checks the
 * node count after each test).  Covers lengths past the data, long length forms,
 * indefinite lengths without end, primitive indefinite lengths, oversized tags and
 * object identifier arcs, nesting beyond the bound (explicit tags and indefinite ANY
 * contents), argument errors, the counters, traces, and damaged metadata.
 */
#include <gtest/gtest.h>

#include <string>

#include "asn1_meta.h"
#include "ber_codec.h"
#include "ber_test_support.h"
#include "metafile_writer.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace ber_test;

namespace {

struct HostileRow {
  const char* what;
  const char* type;
  std::string octets;
  int result;
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// `levels` explicit tags around an INTEGER, as the type Nest allows.
std::string nested_definite(int levels) {
  std::string inner = from_hex("020105");
  for (int i = 0; i < levels; ++i) {
    std::string length;
    if (inner.size() < 128) {
      length = std::string(1, static_cast<char>(inner.size()));
    } else {
      length = std::string("\x82", 1) + static_cast<char>(inner.size() >> 8) + static_cast<char>(inner.size() & 0xFF);
    }
    inner = "\xA0" + length + inner;
  }
  return inner;
}

std::string nested_indefinite(int levels) {
  return repeat(from_hex("A080"), levels) + from_hex("020105") + repeat(std::string(2, '\0'), levels);
}

const HostileRow kRows[] = {
    {"empty input", "Int", "", BER_ERR_PAST_END},
    {"identifier alone", "Int", from_hex("02"), BER_ERR_PAST_END},
    {"length past the end", "Int", from_hex("02050101"), BER_ERR_PAST_END},
    {"four-octet length past the end", "Int", from_hex("0284FFFFFFFF01"), BER_ERR_PAST_END},
    {"length octets cut short", "Int", from_hex("028200"), BER_ERR_PAST_END},
    {"five length octets", "Int", from_hex("02850000000001 05"), BER_ERR_LONG_LENGTH},
    {"reserved length form", "Int", from_hex("02FF05"), BER_ERR_LONG_LENGTH},
    {"element longer than its parent", "Record", from_hex("3003020205 00"), BER_ERR_PAST_END},
    {"child past the parent's end", "Ints", from_hex("3004020105 02") + from_hex("0101"), BER_ERR_PAST_END},
    {"indefinite without end", "Record", from_hex("3080020105130261 62"), BER_ERR_NO_END_OF_CONTENTS},
    {"indefinite with one zero octet", "Record", from_hex("308002010513026162 00"), BER_ERR_PAST_END},
    {"nested indefinite without end", "Holder", from_hex("3080020101 3080020105 0000"), BER_ERR_NO_END_OF_CONTENTS},
    {"indefinite on a primitive", "Octets", from_hex("0480040141 0000"), 362},
    {"indefinite primitive inside ANY", "Holder", from_hex("3080020101 0480 0000 0000"), 362},
    {"tag number above 31 bits", "Int", from_hex("1F8FFFFFFF7F0100"), BER_ERR_BIG_TAG},
    {"identifier octets cut short", "Int", from_hex("1F81"), BER_ERR_PAST_END},
    {"object identifier arc of 2^32", "Oid", from_hex("06062B9080808000"), 360},
    {"object identifier arc of 2^35", "Oid", from_hex("06072BFFFFFFFFFF7F"), 360},
    {"nesting one level too deep", "Nest", nested_definite(BER_MAX_NESTING + 1), BER_ERR_TOO_DEEP},
    {"indefinite nesting too deep", "Nest", nested_indefinite(BER_MAX_NESTING + 1), BER_ERR_TOO_DEEP},
    {"deep indefinite contents of ANY", "Holder",
     from_hex("3080020101") + repeat(from_hex("3080"), 70) + repeat(std::string(2, '\0'), 71), BER_ERR_TOO_DEEP},
    {"deep nesting far beyond the bound", "Nest", nested_definite(5000), BER_ERR_TOO_DEEP},
    {"object identifier value of 2^32 in a message", "MessageV1",
     from_hex("302C02010004067075626C6963A21F0201070201000201003014301206082B0601020101020006062B9080808000"), 360},
    {"hostile counter in a message", "MessageV1",
     from_hex("302402010004067075626C6963A217020107020100020100300C300A06022B0641847FFFFFFF"), BER_ERR_PAST_END},
};

class BerHostile : public CodecTest {};

TEST_F(BerHostile, RefusedWithTheirOwnErrorAndNoTree) {
  for (const HostileRow& row : kRows) {
    SCOPED_TRACE(row.what);
    const unsigned long failures = ber2tree_failures;
    const char* module = std::string(row.type) == "MessageV1" ? "RFC1157-SNMP" : "ParlaneTest-Ber";
    Decoded d = decode(row.octets, row.type, module);
    EXPECT_EQ(d.result, row.result);
    EXPECT_EQ(d.tree, nullptr);
    EXPECT_EQ(ber2tree_failures, failures + 1);
  }
}

TEST_F(BerHostile, NestingUpToTheBoundIsAccepted) {
  for (const std::string& octets : {nested_definite(BER_MAX_NESTING), nested_indefinite(BER_MAX_NESTING)}) {
    Decoded d = decode(octets, "Nest");
    ASSERT_EQ(d.result, 0);
    int depth = 0;
    for (const ValueNode* n = d.tree.get(); n->base_type == BT_EXPLICIT_TAG; n = n->child) ++depth;
    EXPECT_EQ(depth, BER_MAX_NESTING);
  }
}

// Every prefix of a valid message is refused cleanly: nothing is read past the end.
TEST_F(BerHostile, EveryTruncationOfAMessageFails) {
  const std::string message = from_hex(
      "303C02010004067075626C6963A22F0201070201000201003024300F06082B060102010101000403616263"
      "301106082B0601020102010241050080000000");
  for (std::size_t n = 0; n < message.size(); ++n) {
    SCOPED_TRACE(n);
    Decoded d = decode(message.substr(0, n), "MessageV1", "RFC1157-SNMP");
    EXPECT_NE(d.result, 0);
    EXPECT_EQ(d.tree, nullptr);
  }
}

TEST_F(BerHostile, ArgumentErrors) {
  const std::string octets = from_hex("020105");
  buf_pair in{3, const_cast<char*>(octets.data())};
  buf_pair no_data{3, nullptr};
  buf_pair negative{-1, const_cast<char*>(octets.data())};
  const unsigned long messages = ber2tree_messages, failures = ber2tree_failures;
  ValueNode* root = reinterpret_cast<ValueNode*>(1);
  EXPECT_EQ(ber2tree(nullptr, "ParlaneTest-Ber", "Int", &root), 363);
  EXPECT_EQ(root, nullptr);
  root = reinterpret_cast<ValueNode*>(1);
  EXPECT_EQ(ber2tree(&no_data, "ParlaneTest-Ber", "Int", &root), 363);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(ber2tree(&in, nullptr, "Int", &root), 363);
  EXPECT_EQ(ber2tree(&in, "ParlaneTest-Ber", nullptr, &root), 363);
  EXPECT_EQ(ber2tree(&in, "ParlaneTest-Ber", "Int", nullptr), 363);
  EXPECT_EQ(ber2tree(&negative, "ParlaneTest-Ber", "Int", &root), 363);
  EXPECT_EQ(ber2tree_messages, messages);
  EXPECT_EQ(ber2tree_failures, failures + 6);
  root = reinterpret_cast<ValueNode*>(1);
  EXPECT_EQ(ber2tree(&in, "NoSuchModule", "Int", &root), 301);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(ber2tree(&in, "ParlaneTest-Ber", "NoSuchType", &root), 300);
  EXPECT_EQ(ber2tree(&in, "ParlaneTest-Ber", "ByNumber", &root), 300);  // a table, not a type
  EXPECT_EQ(ber2tree_messages, messages + 3);
  EXPECT_EQ(ber2tree_failures, failures + 9);
}

TEST_F(BerHostile, CountsMessagesAndBytes) {
  const unsigned long messages = ber2tree_messages, bytes = ber2tree_bytes, failures = ber2tree_failures;
  EXPECT_EQ(decode(from_hex("020105"), "Int").result, 0);
  EXPECT_EQ(decode(from_hex("0201"), "Int").result, BER_ERR_PAST_END);
  EXPECT_EQ(ber2tree_messages, messages + 2);
  EXPECT_EQ(ber2tree_bytes, bytes + 5);
  EXPECT_EQ(ber2tree_failures, failures + 1);
}

TEST_F(BerHostile, ReportsNameTheErrorAndTheOffset) {
  const std::string report = asn1_test::capture_stderr([] {
    EXPECT_EQ(decode(from_hex("3007020105 0205 0101"), "Ints").result, BER_ERR_PAST_END);
  });
  EXPECT_NE(report.find(":370 E"), std::string::npos) << report;
  EXPECT_NE(dumped_text(report).find("Length runs past the end of the data at offset 6"), std::string::npos)
      << report;
}

TEST_F(BerHostile, TracesUnderEncodeDecode) {
  SetTraceCategory(PT_CAT_ENCODE_DECODE);
  const std::string trace = asn1_test::capture_stderr([] {
    Decoded d = decode(from_hex("3006020101020109"), "Keyed");
    EXPECT_EQ(d.result, 0);
    encode(d.tree.get());
  });
  ClearTraceCategory(PT_CAT_ENCODE_DECODE);
  for (const char* step : {"entering ber2tree", "ASN.1 module (1) and type (2) to be decoded", "BER buffer to be decoded",
                           "decode_sequence", "decode_integer", "decode_any_defined_by", "process_any_defined_by",
                           "leaving ber2tree", "encode_node"}) {
    EXPECT_NE(dumped_text(trace).find(step), std::string::npos) << step;
  }
}

// Every leaf step traces under its own name, one row per kind of leaf record (the
// steps are chosen by record kind, character strings by their universal number).
TEST_F(BerHostile, EachLeafStepTracesUnderItsName) {
  struct Row {
    const char* type;
    const char* hex;
    const char* step;
  };
  const Row rows[] = {
      {"Int", "020105", "decode_integer"},
      {"Colour", "0A0101", "decode_enumerated"},
      {"Bool", "0101FF", "decode_boolean"},
      {"Nothing", "0500", "decode_null"},
      {"Bits", "030205A0", "decode_bit_string"},
      {"Octets", "04026162", "decode_octet_string"},
      {"Oid", "06032B0601", "decode_oi"},
      {"Real", "0900", "decode_real"},
      {"Numeric", "120131", "decode_numeric_string"},
      {"Printable", "130141", "decode_printable_string"},
      {"Ia5", "160141", "decode_ia5_string"},
      {"Visible", "1A0141", "decode_visible_string"},
      {"Utc", "170D3939303133313132303030305A", "decode_utc_time"},
      {"Gen", "180F31393939303133313132303030305A", "decode_generalized_time"},
      {"Graphic", "190141", "decode_string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    SetTraceCategory(PT_CAT_ENCODE_DECODE);
    const std::string trace =
        asn1_test::capture_stderr([&] { EXPECT_EQ(decode(from_hex(row.hex), row.type).result, 0); });
    ClearTraceCategory(PT_CAT_ENCODE_DECODE);
    // The dump pads each item with blanks, so the name stands whole before a blank.
    EXPECT_NE(dumped_text(trace).find(std::string(row.step) + " "), std::string::npos) << trace;
  }
}

// ---------------------------------------------------------------- damaged metadata

class BerDamagedMetadata : public CodecTest {
 protected:
  void SetUp() override {
    CodecTest::SetUp();
    asn1_test::MetaFileImage image;
    asn1_test::ModuleImage& m = image.add_module("ParlaneTest-Damaged");
    // Loop ::= a reference back to its own definition (never consumes an octet)
    const int32_t loop = m.record(MK_TYPE_DEFINITION, {m.name("Loop")});
    m.record(MK_SYMBOL_REFERENCE, {m.name("Loop"), loop});
    m.add_symbol("Loop", loop);
    // Outside ::= a reference to an offset beyond the metatable
    const int32_t outside = m.record(MK_TYPE_DEFINITION, {m.name("Outside")});
    m.record(MK_SYMBOL_REFERENCE, {m.name("Outside"), 99999});
    m.add_symbol("Outside", outside);
    // Odd ::= a record kind that cannot stand in a type
    const int32_t odd = m.record(MK_TYPE_DEFINITION, {m.name("Odd")});
    m.record(MK_NAMED_NUMBER, {m.name("Odd"), 1});
    m.add_symbol("Odd", odd);
    // Broken ::= SEQUENCE whose element list never reaches its end record
    const int32_t broken = m.record(MK_TYPE_DEFINITION, {m.name("Broken")});
    m.record(MK_SEQUENCE_START, {m.name("Broken"), 0});
    m.record(MK_MANDATORY_ELEMENT, {0});
    m.add_symbol("Broken", broken);
    const std::string path = dir_.file("damaged.dat");
    asn1_test::write_file(path, image.bytes());
    ASSERT_EQ(readdatfile(path.c_str()), 0);
  }
  void TearDown() override {
    unloadmodule(findmodule("ParlaneTest-Damaged"));
    CodecTest::TearDown();
  }

 private:
  asn1_test::TempDir dir_;
};

TEST_F(BerDamagedMetadata, RefusedWithoutReadingOutsideTheMetatable) {
  const struct {
    const char* type;
    int result;
  } rows[] = {{"Loop", 346}, {"Outside", 306}, {"Odd", 306}, {"Broken", 306}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    Decoded d = decode(from_hex("3003020105"), row.type, "ParlaneTest-Damaged");
    EXPECT_EQ(d.result, row.result);
    EXPECT_EQ(d.tree, nullptr);
  }
}

// ---------------------------------------------------------------- reloaded metadata

// The decoder keeps, per loaded metadata, where a run of definitions and references
// leads.  A module loaded again, with the same records except the type the reference
// leads to, must be decoded by the type loaded now.
class BerReloadedMetadata : public CodecTest {
 protected:
  // Outer ::= Inner, Inner ::= a leaf of `kind` (same layout for every leaf kind).
  void load(int kind) {
    asn1_test::MetaFileImage image;
    asn1_test::ModuleImage& m = image.add_module("ParlaneTest-Reloaded");
    const int32_t outer = m.record(MK_TYPE_DEFINITION, {m.name("Outer")});
    const int32_t inner = m.here() + 12;  // after the reference record
    m.record(MK_SYMBOL_REFERENCE, {m.name("Inner"), inner});
    m.record(MK_TYPE_DEFINITION, {m.name("Inner")});
    m.record(kind, {m.name("Inner"), m.here() + 12});
    m.add_symbol("Outer", outer);
    m.add_symbol("Inner", inner);
    const std::string path = dir_.file("reloaded.dat");
    asn1_test::write_file(path, image.bytes());
    ASSERT_EQ(readdatfile(path.c_str()), 0);
  }
  void unload() { unloadmodule(findmodule("ParlaneTest-Reloaded")); }
  void TearDown() override {
    if (findmodule("ParlaneTest-Reloaded") != nullptr) unload();
    CodecTest::TearDown();
  }

 private:
  asn1_test::TempDir dir_;
};

TEST_F(BerReloadedMetadata, RunsFollowTheTypeLoadedNow) {
  load(MK_INTEGER);
  Decoded first = decode(from_hex("020105"), "Outer", "ParlaneTest-Reloaded");
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(describe(first.tree.get()), "Outer=5");
  first.tree.reset();
  unload();

  load(MK_OCTET_STRING);
  Decoded second = decode(from_hex("040141"), "Outer", "ParlaneTest-Reloaded");
  ASSERT_EQ(second.result, 0);
  EXPECT_EQ(describe(second.tree.get()), "Outer=41");
  Decoded refused = decode(from_hex("020105"), "Outer", "ParlaneTest-Reloaded");
  EXPECT_NE(refused.result, 0);
  EXPECT_EQ(refused.tree, nullptr);
}

}  // namespace
