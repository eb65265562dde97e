/*
 * SNMP version 1 messages of module RFC1157-SNMP, type MessageV1, in the texts the
 * SNMP library writes (requests) and reads back from the printer (responses, traps):
 * each accepted text is checked against the tree it must give, and texts one mistake
 * away from them fail with their error number.
 */
#include <gtest/gtest.h>

#include <string>

#include "parse_fixture.h"

using namespace parse_test;

namespace {

// Wraps one PDU in a message with fixed version, community and request-id 7; an empty bindings
// string gives "variable-bindings ()".
std::string get_request(const std::string& pdu, const std::string& bindings) {
  return "(version 0, community 7075626C6963, data (" + pdu +
         " (request-id 7, error-status 0, error-index 0, variable-bindings (" + bindings + "))))";
}

// Binding texts as written in requests, with the NULL placeholder as content.
const std::string kSysDescr = "VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))";
const std::string kSysName = "VarBind (name 1.3.6.1.2.1.1.5.0, content (unSpecified NULL))";

// The tree every get-request row below shares, up to its variable bindings.
std::string request_tree(const std::string& pdu, int tag, const std::string& bindings) {
  // The tag argument is written after "C" on the data node, so request_tree("get-next-request", 1,
  // ...) yields "data<get-next-request> SEQ C1 (...".
  return "MessageV1 SEQ U16 (version INT U2 =0, community OCTETS U4 =7075626C6963, data<" + pdu + "> SEQ C" +
         std::to_string(tag) + " (request-id INT U2 =7, error-status INT U2 =0, error-index INT U2 =0, " +
         "variable-bindings SEQOF U16 (" + bindings + ")))";
}

// Expected descriptions matching kSysDescr and kSysName, joined with ", " when a row carries both.
const std::string kSysDescrTree =
    "VarBind SEQ U16 om (name OID U6 =\"1.3.6.1.2.1.1.1.0\", content<unSpecified> NULL U5)";
const std::string kSysNameTree =
    "VarBind SEQ U16 om (name OID U6 =\"1.3.6.1.2.1.1.5.0\", content<unSpecified> NULL U5)";

// One accepted message text and the exact describe() output it must produce.
struct MessageCase {
  std::string text;
  std::string tree;  // describe() of the result
};

// Labelled, unlabelled and oddly spaced forms of the same request must all give identical trees.
TEST_F(ParseTest, RequestsOfTheSnmpLibrary) {
  const MessageCase cases[] = {
      {get_request("get-request", kSysDescr), request_tree("get-request", 0, kSysDescrTree)},
      {get_request("get-next-request", kSysDescr), request_tree("get-next-request", 1, kSysDescrTree)},
      {get_request("get-request", kSysDescr + ", " + kSysName),
       request_tree("get-request", 0, kSysDescrTree + ", " + kSysNameTree)},
      {get_request("get-request", ""), request_tree("get-request", 0, "")},
      // The same message with every label left out: components are taken by position.
      {"(0, 7075626C6963, (get-request (7, 0, 0, ((1.3.6.1.2.1.1.1.0, (unSpecified NULL))))))",
       request_tree("get-request", 0,
                    "VarBind SEQ U16 om (name OID U6 =\"1.3.6.1.2.1.1.1.0\", content<unSpecified> NULL U5)")},
      // Blanks of every kind between tokens.
      {"\t(version\n0 ,community   7075626C6963,data(get-request(request-id 7,error-status 0,error-index 0,"
       "variable-bindings(VarBind(name 1.3.6.1.2.1.1.1.0,content(unSpecified NULL))))))\r\n",
       request_tree("get-request", 0, kSysDescrTree)},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(kSnmp, "MessageV1", c.text);
    // The error number is streamed on failure so a refused text shows why it was refused.
    ASSERT_NE(p.root, nullptr) << p.error << p.log;
    // A successful parse must also leave the error at 0, not only return a tree.
    EXPECT_EQ(p.error, 0);
    EXPECT_EQ(describe(p.root), c.tree);
  }
}

// One binding per alternative of the value CHOICE, so each alternative's node kind and tag are
// checked once.
TEST_F(ParseTest, SetRequestWithEveryValueKind) {
  const std::string text =
      "(version 0, community 70726976617465, data (set-request (request-id 9, error-status 0, error-index 0, "
      "variable-bindings (VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string 61646D696E))), "
      "VarBind (name 1.3.6.1.2.1.1.7.0, content (value (integer 72))), "
      "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072))), "
      "VarBind (name 1.3.6.1.2.1.4.20.1.1.0, content (value (ipAddress 0A000001))), "
      "VarBind (name 1.3.6.1.2.1.2.2.1.10.1, content (value (counter -1294967296))), "
      "VarBind (name 1.3.6.1.2.1.2.2.1.5.1, content (value (gauge 5))), "
      "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 100))), "
      "VarBind (name 1.3.6.1.4.1.99.1, content (value (arbitrary 0102)))))))";
  const Parsed p = parse(kSnmp, "MessageV1", text);
  ASSERT_NE(p.root, nullptr) << p.log;
  // child() finds a component by its label, reaching the bindings list through the data component.
  const ValueNode* list = child(child(p.root, "data"), "variable-bindings");
  // Each entry is the description of one binding's content; the angle brackets hold the path of
  // CHOICE alternatives taken, outermost first, as in value/string.
  const std::string expected[] = {
      "content<value/string> OCTETS U4 =61646D696E",
      "content<value/integer> INT U2 =72",
      "content<value/objectID> OID U6 =\"1.3.6.1.4.1.8072\"",
      "content<value/ipAddress> OCTETS A0 s =0A000001",
      "content<value/counter> INT A1 =-1294967296",
      "content<value/gauge> INT A2 =5",
      "content<value/timeticks> INT A3 =100",
      "content<value/arbitrary> OCTETS A4 =0102",
  };
  // The eight bindings are checked in the order written; the check after the loop makes sure there
  // is no ninth.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(describe(child(nth(list, i), "content")), expected[i]);
  }
  EXPECT_EQ(nth(list, 8), nullptr);
  // The CHOICE data made no node of its own: the set-request SEQUENCE stands in its place.
  const ValueNode* data = child(p.root, "data");
  // The data node is the chosen SEQUENCE itself, and its alt_names list holds the single
  // alternative name.
  EXPECT_EQ(data->base_type, BT_SEQUENCE);
  EXPECT_STREQ(data->alt_names->name, "set-request");
  EXPECT_EQ(data->alt_names->next, nullptr);
}

// Texts in the printer's own style, each starting with the type name; the trap row shows that an
// empty bindings list describes as "SEQOF U16 ()".
TEST_F(ParseTest, PrintedResponsesAndTraps) {
  const MessageCase cases[] = {
      {"MessageV1 (version 0, community 7075626C6963, data (get-response (request-id 7, error-status 0, "
       "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string 4C696E7578)))))))",
       "MessageV1 SEQ U16 (version INT U2 =0, community OCTETS U4 =7075626C6963, data<get-response> SEQ C2 "
       "(request-id INT U2 =7, error-status INT U2 =0, error-index INT U2 =0, variable-bindings SEQOF U16 "
       "(VarBind SEQ U16 om (name OID U6 =\"1.3.6.1.2.1.1.1.0\", content<value/string> OCTETS U4 =4C696E7578))))"},
      // An empty string value prints as two double quotes.
      {"MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string \"\")))))))",
       "MessageV1 SEQ U16 (version INT U2 =0, community OCTETS U4 =00, data<get-response> SEQ C2 "
       "(request-id INT U2 =1, error-status INT U2 =0, error-index INT U2 =0, variable-bindings SEQOF U16 "
       "(VarBind SEQ U16 om (name OID U6 =\"1.3.6.1.2.1.1.4.0\", content<value/string> OCTETS U4 =))))"},
      {"MessageV1 (version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072, agent-addr "
       "7F000002, generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings ())))",
       "MessageV1 SEQ U16 (version INT U2 =0, community OCTETS U4 =7075626C6963, data<trap> SEQ C4 "
       "(enterprise OID U6 =\"1.3.6.1.4.1.8072\", agent-addr OCTETS A0 s =7F000002, generic-trap INT U2 =3, "
       "specific-trap INT U2 =0, time-stamp INT A3 =42, variable-bindings SEQOF U16 ()))"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(kSnmp, "MessageV1", c.text);
    ASSERT_NE(p.root, nullptr) << p.log;
    EXPECT_EQ(describe(p.root), c.tree);
  }
}

// A refused text and the error number the parser must report for it.
struct FailCase {
  std::string text;
  int error;
};

TEST_F(ParseTest, MessagesOneMistakeAway) {
  // Closes variable-bindings, the PDU, data and the message, so "(version 0, community 00, " +
  // ok_tail is a complete message; anything appended after it counts as trailing text.
  const std::string ok_tail = "data (get-request (request-id 7, error-status 0, error-index 0, variable-bindings ())))";
  // Several different mistakes share a number: the empty text gives the same 312 as a missing
  // final parenthesis, and an extra ")" gives the same 345 as ", x" after the value.
  const FailCase cases[] = {
      {"(version 0, " + ok_tail, 317},                            // community missing
      {"(version 0)", 317},                                       // closes before a mandatory component
      {"()", 317},
      {"(version 0, community 00, " + ok_tail + ", x", 345},      // text after the value
      {"(version 0, community 00, " + ok_tail + " x", 313},       // ")" must be followed by "," ")" or the end
      {"(version 0, community 00, " + ok_tail + ")", 345},
      {"(version 0, community 00, data (get-requests (request-id 7)))", 309},
      {"(version 0, community 00, data ((request-id 7)))", 316},  // the CHOICE needs its label
      {"(version 0, community 00, data get-request)", 311},
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings ())) extra)", 313},
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings ()), extra 1)", 310},
      {"(version 0, community 7075626C696, " + ok_tail, 331},      // odd number of digits
      {"(version 0, community public, " + ok_tail, 330},          // not hexadecimal
      {"(version 0, community 00, data (get-request (request-id 2147483648, error-status 0, error-index 0, "
       "variable-bindings ())))", 326},                            // beyond 32 bits
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0-1, error-index 0, "
       "variable-bindings ())))", 326},
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.x, content (unSpecified NULL)))))))", 332},
      {"(version 0, community 00, data (set-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.6, content (value (ipAddress 0A0000)))))))", 354},  // SIZE (4)
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings (Other (name 1.3.6, content (unSpecified NULL)))))))", 308},
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.6, content (value (integer 5, counter 6)))))))", 310},
      {"Message (version 0, community 00, " + ok_tail, 323},       // another type's label
      {"(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings ()))", 312},                             // final parenthesis missing
      {"", 312},
      {"(version 0, community 'open", 313},                       // unterminated quote
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(kSnmp, "MessageV1", c.text);
    // A refused text must yield no tree at all, and exactly the listed error number.
    EXPECT_EQ(p.root, nullptr);
    EXPECT_EQ(p.error, c.error) << p.log;
  }
}

}  // namespace
