/*
 * Decoder tests against the test module ParlaneTest-Ber and RFC1157-SNMP: a table of
 * X.690 encodings per type with the tree each one must give (and, where the encoding
 * is the one this encoder writes, the same octets back from tree2ber), rows that must
 * fail with their error number, raw fallbacks with their node status, and the shape
 * of decoded trees (tags, flags, skipped optionals, alternative names).
 */
#include <gtest/gtest.h>

#include <string>

#include "ber_codec.h"
#include "ber_test_support.h"

using namespace ber_test;

namespace {

struct DecodeRow {
  const char* type;
  const char* hex;
  int result;
  const char* tree;      // describe() of the tree when result is 0
  bool same_octets;      // tree2ber gives the input back
};

const DecodeRow kLeafRows[] = {
    // INTEGER: up to four octets sign-extended; five with a leading zero are an
    // unsigned 32-bit value; longer ones are kept raw with status 5
    {"Int", "020100", 0, "Int=0", true},
    {"Int", "0201FF", 0, "Int=-1", true},
    {"Int", "02020080", 0, "Int=128", true},
    {"Int", "0202FF7F", 0, "Int=-129", true},
    {"Int", "02047FFFFFFF", 0, "Int=2147483647", true},
    {"Int", "020480000000", 0, "Int=-2147483648", true},
    {"Int", "020500FFFFFFFF", 0, "Int=-1", false},
    {"Int", "02050080000000", 0, "Int=-2147483648", false},
    {"Int", "02020005", 0, "Int=5", false},
    {"Int", "0206000000000001", 0, "Int=<000000000001>!5", true},
    {"Int", "02050100000000", 0, "Int=<0100000000>!5", true},
    {"Int", "0200", 362, nullptr, false},
    {"Int", "020105FFFF", 0, "Int=5", false},  // octets after the value are ignored
    {"Ticks", "430105", 0, "Ticks=5", true},
    {"Ticks", "430500FFFFFFFF", 0, "Ticks=-1", false},
    {"Ticks", "020105", 3, nullptr, false},
    // BOOLEAN, NULL
    {"Bool", "010100", 0, "Bool=FALSE", true},
    {"Bool", "010101", 0, "Bool=TRUE", true},
    {"Bool", "0101FF", 0, "Bool=TRUE", false},
    {"Bool", "01020000", 359, nullptr, false},
    {"Bool", "0100", 359, nullptr, false},
    {"Nothing", "0500", 0, "Nothing=NULL", true},
    {"Nothing", "050100", 361, nullptr, false},
    // BIT STRING
    {"Bits", "030205A0", 0, "Bits='101'B", true},
    {"Bits", "030100", 0, "Bits=''B", true},
    {"Bits", "030200AA", 0, "Bits='10101010'B", true},
    {"Bits", "030307FF80", 0, "Bits='111111111'B", true},
    {"Bits", "03020781", 0, "Bits='1'B", false},
    {"Bits", "0300", 362, nullptr, false},
    {"Bits", "030108", 358, nullptr, false},
    {"Bits", "030103", 358, nullptr, false},
    {"Bits", "03020800", 358, nullptr, false},
    // OCTET STRING
    {"Octets", "0400", 0, "Octets=", true},
    {"Octets", "04026162", 0, "Octets=6162", true},
    {"Octets", "2403040161", 356, nullptr, false},
    // OBJECT IDENTIFIER
    {"Oid", "06032B0601", 0, "Oid=1.3.6.1", true},
    {"Oid", "060150", 0, "Oid=2.0", true},
    {"Oid", "0603883701", 0, "Oid=2.999.1", true},
    {"Oid", "06062B8FFFFFFF7F", 0, "Oid=1.3.4294967295", true},
    {"Oid", "06062B9080808000", 360, nullptr, false},
    {"Oid", "0600", 360, nullptr, false},
    {"Oid", "06022B86", 360, nullptr, false},
    {"Oid", "06032B8001", 360, nullptr, false},
    // REAL
    {"Real", "0900", 0, "Real=0", true},
    {"Real", "0909840080000000000000", 0, "Real=1", true},
    {"Real", "0909C401A0000000000000", 0, "Real=-2.5", true},
    {"Real", "090A8503E4BF21E44003ACE0", 0, "Real=1e+300", true},
    {"Real", "090380FF80", 0, "Real=0.5", false},  // short mantissa, one-octet exponent
    {"Real", "0903013132", 0, "Real=<013132>!9", true},         // decimal form
    {"Real", "090140", 0, "Real=<40>!9", true},                 // PLUS-INFINITY
    {"Real", "0906860000018000", 0, "Real=<860000018000>!5", true},  // three-octet exponent
    {"Real", "090180", 362, nullptr, false},
    // ENUMERATED
    {"Colour", "0A0101", 0, "Colour=green(1)", true},
    {"Colour", "0A0500FFFFFFFB", 0, "Colour=minus(-5)", true},
    {"Colour", "0A047FFFFFFF", 0, "Colour=top(2147483647)", true},
    {"Colour", "0A0109", 334, nullptr, false},
    // character strings and times
    {"Printable", "13024869", 0, "Printable=\"Hi\"", true},
    {"Printable", "130140", 335, nullptr, false},
    {"Numeric", "1203312032", 0, "Numeric=\"1 2\"", true},
    {"Numeric", "120141", 336, nullptr, false},
    {"Ia5", "1602612B", 0, "Ia5=\"a+\"", true},
    {"Ia5", "160107", 340, nullptr, false},
    {"Visible", "1A02787E", 0, "Visible=\"x~\"", true},
    {"Visible", "1A017F", 337, nullptr, false},
    {"Graphic", "190167", 0, "Graphic=\"g\"", true},
    {"General", "1B0109", 0, "General=\"\t\"", true},
    {"Utc", "170D3939313233313233353935395A", 0, "Utc=\"991231235959Z\"", true},
    {"Utc", "170F393931323331323335392B30313030", 0, "Utc=\"9912312359+0100\"", true},
    {"Utc", "1703616263", 333, nullptr, false},
    {"Utc", "170C393931323331323335393539", 333, nullptr, false},  // no zone
    {"Gen", "180F32303234303130323033303430355A", 0, "Gen=\"20240102030405Z\"", true},
    {"Gen", "181032303234303130323033303430352E35", 0, "Gen=\"20240102030405.5\"", true},
    {"Gen", "180E3230323430313032303330343035", 0, "Gen=\"20240102030405\"", true},
    {"Gen", "180432303234", 333, nullptr, false},
    // subtype constraints after the value, also through a reference
    {"Small", "020132", 0, "Small=50", true},
    {"Small", "020165", 354, nullptr, false},
    {"Percent", "020164", 0, "Percent=100", true},
    {"Percent", "0201FF", 354, nullptr, false},
    {"Word", "13024142", 0, "Word=\"AB\"", true},
    {"Word", "13054142434445", 354, nullptr, false},
    // a top-level tag that does not belong to the type
    {"Int", "040141", 3, nullptr, false},
};

const DecodeRow kStructureRows[] = {
    // SEQUENCE: absent OPTIONAL/DEFAULT elements counted on the next present one
    {"Record", "300702010513026162", 0, "Record={id=5,+3name=\"ab\"}", true},
    {"Record", "30110201050402686901010180010713026162", 0,
     "Record={id=5,note=6869,flag=TRUE,count=7,name=\"ab\"}", true},
    {"Record", "3080020105130261620000", 0, "Record={id=5,+3name=\"ab\"}", false},  // indefinite
    {"Record", "3003020105", 317, nullptr, false},            // name missing at the end
    {"Record", "3006040141130141", 317, nullptr, false},      // id missing
    {"Record", "3009020105130261620500", 345, nullptr, false},  // contents left over
    {"Record", "1003020105", 357, nullptr, false},            // primitive SEQUENCE
    {"Optionals", "3003020107", 0, "Optionals={+2c=7}", true},
    {"Optionals", "3006810101020107", 0, "Optionals={+1b=1,c=7}", true},
    {"Optionals", "3009800102810101020107", 0, "Optionals={a=2,b=1,c=7}", true},
    // SET: any order, kept in the order of the octets
    {"Members", "3108800105820101 8100", 0, "Members={alpha=5,gamma=TRUE,beta=}", true},
    {"Members", "3106820100800105", 0, "Members={gamma=FALSE,alpha=5}", true},
    {"Members", "3106800105800106", 341, nullptr, false},
    {"Members", "3103830101", 308, nullptr, false},
    {"Members", "3103800105", 317, nullptr, false},
    // SEQUENCE OF, SET OF
    {"Ints", "3000", 0, "Ints={}", true},
    {"Ints", "3006020101020102", 0, "Ints={INTEGER=1,INTEGER=2}", true},
    {"Ints", "3080020101020102 0000", 0, "Ints={INTEGER=1,INTEGER=2}", false},
    {"Ints", "3003040141", 313, nullptr, false},
    {"IntSet", "3106020102020101", 0, "IntSet={INTEGER=2,INTEGER=1}", true},
    {"Words", "30050401610400", 0, "Words={OCTET STRING=61,OCTET STRING=}", true},
    {"Few", "3003020101", 0, "Few={INTEGER=1}", true},
    {"Few", "3000", 354, nullptr, false},
    {"Few", "300C020101020102020103020104", 354, nullptr, false},
    // CHOICE: the alternative's node stands in its place, names outermost first
    {"Pick", "020105", 0, "Pick<number>=5", true},
    {"Pick", "130141", 0, "Pick<text>=\"A\"", true},
    {"Pick", "0101FF", 0, "Pick<inner,flag>=TRUE", false},
    {"Pick", "0500", 0, "Pick<inner,none>=NULL", true},
    {"Pick", "0400", 3, nullptr, false},
    {"Pick", "01020000", 8, nullptr, false},  // the chosen alternative fails
    {"Picks", "3008020105A003130141", 0, "Picks={first<number>=5,second=[second<text>=\"A\"]}", true},
    {"Picks", "3008020105A003040141", 8, nullptr, false},       // explicit contents of no alternative
    {"Picks", "300A020105A0051301410500", 313, nullptr, false},  // explicit contents left over
    {"Picks", "30050201058000", 357, nullptr, false},            // explicit tag, primitive
    {"Nest", "A003020105", 0, "Nest<deeper>=[Nest<leaf>=5]", true},
    // tags of every class, high tag numbers, explicit tags
    {"Tags", "3020850101460102C701031E01419F1F01049F81480105A2030201067F2803010101", 0,
     "Tags={ctx=1,app=2,priv=3,univ=41,high=4,higher=5,wrapped=[wrapped=6],appExp=[appExp=TRUE]}", true},
    // ANY keeps the whole element, an indefinite one with its end-of-contents octets
    {"Holder", "3006020101040141", 0, "Holder={kind=1,body=<040141>}", true},
    {"Holder", "3080020101308002010500000000", 0, "Holder={kind=1,body=<30800201050000>}", false},
    // ANY DEFINED BY: by number, by object identifier, behind an explicit tag
    {"Keyed", "3006020101020109", 0, "Keyed={code=1,value=9}", true},
    {"Keyed", "300702010313024869", 0, "Keyed={code=3,value=\"Hi\"}", true},
    {"Keyed", "300C020102300702010513026162", 0, "Keyed={code=2,value={id=5,+3name=\"ab\"}}", true},
    {"Keyed", "3006020109020109", 0, "Keyed={code=9,value=<020109>!14}", true},    // no entry
    {"Keyed", "3006020101040141", 0, "Keyed={code=1,value=<040141>!14}", true},    // entry's type differs
    {"Attr", "300806032B0601020107", 0, "Attr={type=1.3.6.1,value=7}", true},
    {"Attr", "3009060355040313024869", 0, "Attr={type=2.5.4.3,value=\"Hi\"}", true},
    {"Attr", "300606012A020107", 0, "Attr={type=1.2,value=<020107>!14}", true},
    {"Wrapped", "3008020101A003020105", 0, "Wrapped={code=1,body=[body=5]}", true},
};

void check_rows(const DecodeRow* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const DecodeRow& row = rows[i];
    SCOPED_TRACE(std::string(row.type) + " " + row.hex);
    const std::string in = from_hex(row.hex);
    Decoded d = decode(in, row.type);
    EXPECT_EQ(d.result, row.result);
    if (row.result != 0) {
      EXPECT_EQ(d.tree, nullptr);
      continue;
    }
    ASSERT_NE(d.tree, nullptr);
    EXPECT_EQ(describe(d.tree.get()), row.tree);
    if (row.same_octets) {
      EXPECT_EQ(to_hex(encode(d.tree.get())), to_hex(in));
    }
  }
}

class BerDecode : public CodecTest {};

TEST_F(BerDecode, Leaves) { check_rows(kLeafRows, std::size(kLeafRows)); }

TEST_F(BerDecode, Structures) { check_rows(kStructureRows, std::size(kStructureRows)); }

// Octets that are not what this encoder writes still decode to a tree whose encoding
// decodes to the same tree.
TEST_F(BerDecode, OtherEncodingsSettleAfterOneRoundTrip) {
  for (const DecodeRow* rows : {kLeafRows, kStructureRows}) {
    const std::size_t n = rows == kLeafRows ? std::size(kLeafRows) : std::size(kStructureRows);
    for (std::size_t i = 0; i < n; ++i) {
      if (rows[i].result != 0 || rows[i].same_octets) continue;
      SCOPED_TRACE(rows[i].hex);
      Decoded first = decode(from_hex(rows[i].hex), rows[i].type);
      ASSERT_EQ(first.result, 0);
      const std::string again = encode(first.tree.get());
      Decoded second = decode(again, rows[i].type);
      ASSERT_EQ(second.result, 0);
      EXPECT_EQ(describe(second.tree.get()), describe(first.tree.get()));
      EXPECT_EQ(encode(second.tree.get()), again);
    }
  }
}

TEST_F(BerDecode, IndefiniteSequenceDecodesLikeDefinite) {
  Decoded indefinite = decode(from_hex("30 80 02 01 05 13 02 61 62 00 00"), "Record");
  Decoded definite = decode(from_hex("30 07 02 01 05 13 02 61 62"), "Record");
  ASSERT_EQ(indefinite.result, 0);
  ASSERT_EQ(definite.result, 0);
  EXPECT_EQ(describe(indefinite.tree.get()), describe(definite.tree.get()));
  EXPECT_EQ(encode(indefinite.tree.get()), encode(definite.tree.get()));
}

TEST_F(BerDecode, NodesCarryTagsFlagsAndNames) {
  Decoded d = decode(from_hex("3020850101460102C701031E01419F1F01049F81480105A2030201067F2803010101"), "Tags");
  ASSERT_EQ(d.result, 0);
  const ValueNode* root = d.tree.get();
  EXPECT_EQ(root->tag_class, TAG_UNIVERSAL);
  EXPECT_EQ(root->tag_number, 16);
  EXPECT_EQ(root->flags & BER_CONSTRUCTED, BER_CONSTRUCTED);
  EXPECT_STREQ(root->module_name, "ParlaneTest-Ber");
  EXPECT_EQ(root->parent, nullptr);
  const struct {
    int tag_class;
    int tag_number;
    int base_type;
  } want[] = {{TAG_CONTEXT, 5, BT_INTEGER},          {TAG_APPLICATION, 6, BT_INTEGER},
              {TAG_PRIVATE, 7, BT_INTEGER},          {TAG_UNIVERSAL, 30, BT_OCTET_STRING},
              {TAG_CONTEXT, 31, BT_INTEGER},         {TAG_CONTEXT, 200, BT_INTEGER},
              {TAG_CONTEXT, 2, BT_EXPLICIT_TAG},     {TAG_APPLICATION, 40, BT_EXPLICIT_TAG}};
  const ValueNode* c = root->child;
  for (const auto& w : want) {
    ASSERT_NE(c, nullptr);
    SCOPED_TRACE(c->field_name);
    EXPECT_EQ(c->tag_class, w.tag_class);
    EXPECT_EQ(c->tag_number, w.tag_number);
    EXPECT_EQ(c->base_type, w.base_type);
    EXPECT_EQ(c->parent, root);
    c = c->right;
  }
  EXPECT_EQ(c, nullptr);
  // The value inside an explicit tag carries its own universal tag.
  const ValueNode* wrapped = root->child->right->right->right->right->right->right;
  ASSERT_NE(wrapped->child, nullptr);
  EXPECT_EQ(wrapped->child->tag_class, TAG_UNIVERSAL);
  EXPECT_EQ(wrapped->child->tag_number, 2);
  EXPECT_EQ(wrapped->child->parent, wrapped);
}

TEST_F(BerDecode, OptionalAndMultipleFlags) {
  Decoded rec = decode(from_hex("30110201050402686901010180010713026162"), "Record");
  ASSERT_EQ(rec.result, 0);
  const unsigned char want[] = {0, BER_OPTIONAL, BER_OPTIONAL, BER_OPTIONAL, 0};
  const ValueNode* c = rec.tree->child;
  for (unsigned char w : want) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags & (BER_OPTIONAL | BER_MULTIPLE), w) << c->field_name;
    c = c->right;
  }
  Decoded list = decode(from_hex("3006020101020102"), "Ints");
  ASSERT_EQ(list.result, 0);
  for (const ValueNode* e = list.tree->child; e != nullptr; e = e->right) {
    EXPECT_EQ(e->flags & (BER_OPTIONAL | BER_MULTIPLE), BER_OPTIONAL | BER_MULTIPLE);
  }
  // Contents that the node owns are marked so that free_tree releases them.
  EXPECT_EQ(rec.tree->child->right->flags & BER_CONTENTS_POINTER, BER_CONTENTS_POINTER);
  Decoded colour = decode(from_hex("0A0101"), "Colour");
  ASSERT_EQ(colour.result, 0);
  EXPECT_EQ(colour.tree->flags & BER_CONTENTS_SYMBOLIC, BER_CONTENTS_SYMBOLIC);
  EXPECT_EQ(colour.tree->length, 8);
}

TEST_F(BerDecode, ConstrainedNodesAreMarkedForTheEncoder) {
  Decoded d = decode(from_hex("020132"), "Small");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.tree->flags & BER_SUBTYPE, BER_SUBTYPE);
  // The encoder checks the constraint again before writing.
  d.tree->value = 101;
  int r = 0;
  encode(d.tree.get(), &r);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(d.tree->status, NS_SUBTYPE);
}

// ---------------------------------------------------------------- SNMP messages

TEST_F(BerDecode, SnmpGetResponse) {
  const std::string in = from_hex(
      "303A02010004067075626C6963A22D0201070201000201003022300F06082B060102010101000403616263"
      "300F06082B06010201020100410305F5E1");
  Decoded d = decode(in, "MessageV1", "RFC1157-SNMP");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(describe(d.tree.get()),
            "MessageV1={version=0,community=7075626C6963,data<get-response>={request-id=7,error-status=0,"
            "error-index=0,variable-bindings={VarBind={name=1.3.6.1.2.1.1.1.0,content<value,string>=616263},"
            "VarBind={name=1.3.6.1.2.1.2.1.0,content<value,counter>=390625}}}}");
  EXPECT_EQ(to_hex(encode(d.tree.get())), to_hex(in));
}

// Agents send Counter, Gauge and TimeTicks values of 2^31 and more as five octets
// with a leading zero; they decode to the same 32 bits, which print as a negative
// number that the SNMP library reads back as unsigned.
TEST_F(BerDecode, SnmpUnsignedValuesAboveTwoToThe31) {
  const std::string in = from_hex(
      "303C02010004067075626C6963A22F0201070201000201003024300F06082B060102010101000403616263"
      "301106082B0601020102010241050080000000");
  Decoded d = decode(in, "MessageV1", "RFC1157-SNMP");
  ASSERT_EQ(d.result, 0);
  const ValueNode* counter = d.tree->child->right->right->child->right->right->right->child->right->child->right;
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(describe(counter), "content<value,counter>=-2147483648");
  EXPECT_EQ(counter->status, NS_OK);
  EXPECT_EQ(counter->tag_class, TAG_APPLICATION);
  EXPECT_EQ(counter->tag_number, 1);
  EXPECT_EQ(static_cast<uint32_t>(counter->value), 2147483648u);
}

TEST_F(BerDecode, SnmpTrap) {
  const std::string in = from_hex(
      "302802010004067075626C6963A41B06082B0601040181BF1F40047F00000202010302010043012A3000");
  Decoded d = decode(in, "MessageV1", "RFC1157-SNMP");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(describe(d.tree.get()),
            "MessageV1={version=0,community=7075626C6963,data<trap>={enterprise=1.3.6.1.4.1.24479,"
            "agent-addr=7F000002,generic-trap=3,specific-trap=0,time-stamp=42,variable-bindings={}}}");
  EXPECT_EQ(to_hex(encode(d.tree.get())), to_hex(in));
}

TEST_F(BerDecode, SnmpIpAddressMustHaveFourOctets) {
  EXPECT_EQ(decode(from_hex("40047F000002"), "IpAddress", "RFC1155-SMI").result, 0);
  EXPECT_EQ(decode(from_hex("40037F0000"), "IpAddress", "RFC1155-SMI").result, 354);
  // Inside the message the failure of the chosen CHOICE alternative is error 8.
  const std::string in = from_hex(
      "302702010004067075626C6963A41A06082B0601040181BF1F40037F000002010302010043012A3000");
  EXPECT_EQ(decode(in, "MessageV1", "RFC1157-SNMP").result, 8);
}

}  // namespace
