// MIBParseHeader: the labelled header text of requests and responses.  Rows that
// must fail stand beside rows that must pass; the scratch buffer is exactly the
// documented size, so a write past it shows up under valgrind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mibapi.h"

namespace {

// Rows that expect a nonzero code check only that code and that the text position did not move.
// src, dest and message are compared only on success.
struct HeaderRow {
  const char* text;
  unsigned want_code;
  const char* want_src;   // null: no src
  const char* want_dest;  // null: no dest
  const char* want_message;
};

// Accepted rows show both spellings of each type, src-type 1 or assoc-handle and dest-type 2 or
// full-dn. They also show that a value in parentheses or quotes keeps its commas and that a bare
// "msg" yields an empty message. Rows expecting 236 have no "msg" label.
const HeaderRow kRows[] = {
    {"src-type 1, src a, dest-type 2, dest b, msg MIB.X(y)", 0, "a", "b", "MIB.X(y)"},
    {"src-type assoc-handle, src a, dest-type full-dn, dest b, msg m", 0, "a", "b", "m"},
    {"msg hello", 0, nullptr, nullptr, "hello"},
    {"  msg   spaced", 0, nullptr, nullptr, "spaced"},
    {"src a, msg", 0, "a", nullptr, ""},
    {"dest-type 2,dest b,msg CMIP-1.ROIVapdu (invokeID 5)", 0, nullptr, "b", "CMIP-1.ROIVapdu (invokeID 5)"},
    {"src (cn=a;o=b), dest 'x, y', msg m", 0, "(cn=a;o=b)", "x, y", "m"},
    {"src-type 3, src a, dest-type 2, dest b, msg m", MIBAPI_WRONG_SRC_TYPE, nullptr, nullptr, nullptr},
    {"src-type 2, src a, msg m", MIBAPI_WRONG_SRC_TYPE, nullptr, nullptr, nullptr},
    {"dest-type 1, dest b, msg m", MIBAPI_WRONG_DEST_TYPE, nullptr, nullptr, nullptr},
    {"colour 1, msg m", MIBAPI_UNKNOWN_LABEL, nullptr, nullptr, nullptr},
    {"plainvalue, msg m", MIBAPI_UNKNOWN_LABEL, nullptr, nullptr, nullptr},
    {"src (unbalanced, msg m", MIBAPI_UNKNOWN_LABEL, nullptr, nullptr, nullptr},
    {"src a, dest b", 236, nullptr, nullptr, nullptr},           // no "msg"
    {"", 236, nullptr, nullptr, nullptr},
    {"src 'never closed, msg m", 232, nullptr, nullptr, nullptr},
    {"src a b c, msg m", 234, nullptr, nullptr, nullptr},
};

TEST(MIBParseHeader, Table) {
  for (const HeaderRow& r : kRows) {
    SCOPED_TRACE(r.text);
    std::string text = r.text;
    std::vector<char> scratch(text.size() + 1);  // the documented size, no more
    char* position = text.data();
    // Both outputs start as the non-null value 1, so a row without src or dest proves that the
    // parser stores null itself.
    char* src = reinterpret_cast<char*>(1);
    char* dest = reinterpret_cast<char*>(1);
    const unsigned code = MIBParseHeader(&position, &dest, &src, scratch.data());
    EXPECT_EQ(code, r.want_code);
    if (code != 0) {
      // This runs before the results are read, because on failure src and dest may still hold the
      // value 1.
      EXPECT_EQ(position, text.data()) << "the text position moves only on success";
      continue;
    }
    if (r.want_src == nullptr) {
      EXPECT_EQ(src, nullptr);
    } else {
      EXPECT_STREQ(src, r.want_src);
    }
    if (r.want_dest == nullptr) {
      EXPECT_EQ(dest, nullptr);
    } else {
      EXPECT_STREQ(dest, r.want_dest);
    }
    // The position ends at the message itself, past "msg" and any spaces: "  msg   spaced" gives
    // "spaced".
    EXPECT_STREQ(position, r.want_message);
    // The header text is never written, so the parsed src and dest must be built in the scratch
    // buffer.
    EXPECT_EQ(text, r.text) << "the header text is never written";
  }
}

// The order of the checks shows up here: a null text pointer or a null *position gives NO_TEXT,
// any null output or scratch gives NO_RESULT, and the same output passed twice gives SAME_PLACE.
TEST(MIBParseHeader, ArgumentCodes) {
  std::string text = "src-type 1, src a, msg m";
  std::vector<char> scratch(text.size() + 1);
  char* position = text.data();
  char* nowhere = nullptr;
  char* src = nullptr;
  char* dest = nullptr;
  EXPECT_EQ(MIBParseHeader(nullptr, &dest, &src, scratch.data()), MIBAPI_PH_NO_TEXT);
  EXPECT_EQ(MIBParseHeader(&nowhere, &dest, &src, scratch.data()), MIBAPI_PH_NO_TEXT);
  EXPECT_EQ(MIBParseHeader(&position, nullptr, &src, scratch.data()), MIBAPI_PH_NO_RESULT);
  EXPECT_EQ(MIBParseHeader(&position, &dest, nullptr, scratch.data()), MIBAPI_PH_NO_RESULT);
  EXPECT_EQ(MIBParseHeader(&position, &dest, &src, nullptr), MIBAPI_PH_NO_RESULT);
  EXPECT_EQ(MIBParseHeader(&position, &src, &src, scratch.data()), MIBAPI_PH_SAME_PLACE);
  // A scratch buffer that starts at the text being parsed also counts as the same place.
  EXPECT_EQ(MIBParseHeader(&position, &dest, &src, position), MIBAPI_PH_SAME_PLACE);
  // None of the refused calls above moved the position.
  EXPECT_EQ(position, text.data());
}

// Functions that take a connection refuse a null one before anything else.
TEST(MibConnection, NullConnectionIs105) {
  unsigned id = 0;
  unsigned short cid = 0;
  MIBMessage* m = nullptr;
  char* t = nullptr;
  unsigned code = 0;
  PTio_device* d1 = nullptr;
  PTio_device* d2 = nullptr;
  const unsigned char oid[4] = {1, 2, 3, 4};
  // The other arguments look valid, so the only cause left for the refusal is the null connection.
  EXPECT_EQ(MIBDisconnect(nullptr, 0), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBSendRequest(nullptr, &id, oid, nullptr, 0, nullptr, "m"), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBRequest(nullptr, 0, oid, nullptr, 0, nullptr, "m"), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBReceive(nullptr, 0, &m, &t), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBParseError(nullptr, m, &code), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBGetConnectionId(nullptr, &cid), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBGetMibDevices(nullptr, &d1, &d2), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBDefaultHandler(nullptr, m, "s", "CMIP-1", "ROIVapdu", "t"), MIBAPI_BAD_CONNECTION);
  // A pointer that was never a connection is refused without being read.
  MibConnection* bogus = reinterpret_cast<MibConnection*>(&code);
  EXPECT_EQ(MIBSendServiceRequest(bogus, &id, oid, "t"), MIBAPI_BAD_CONNECTION);
}

TEST(MIBConnect, ArgumentCodes) {
  struct Row {
    const char* what;
    bool with_place;
    int table;
    int id_length;
    const char* own;
    const char* mib;
    unsigned want;
  };
  // 256 characters is one more than the port's length byte in the connect message can hold.
  const std::string long_port(256, '7');
  const Row rows[] = {
      {"no place for the connection", false, 256, 4, "1.2", "3", MIBAPI_NO_CONNECTION_PLACE},
      {"table above 65536", true, 65537, 4, "1.2", "3", MIBAPI_TABLE_TOO_LARGE},
      {"idLength 0", true, 256, 0, "1.2", "3", MIBAPI_BAD_ID_LENGTH},
      {"idLength 9", true, 256, 9, "1.2", "3", MIBAPI_BAD_ID_LENGTH},
      {"idLength -1", true, 256, -1, "1.2", "3", MIBAPI_BAD_ID_LENGTH},
      {"no own port", true, 256, 4, nullptr, "3", MIBAPI_NO_PORT},
      {"no MIB port", true, 256, 4, "1.2", nullptr, MIBAPI_NO_PORT},
      {"empty own port", true, 256, 4, "", "3", MIBAPI_NO_PORT},
      {"own port too long for its length byte", true, 256, 4, long_port.c_str(), "3", MIBAPI_NO_PORT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Starting from the value 1 rather than null makes the null stored on failure observable.
    MibConnection* c = reinterpret_cast<MibConnection*>(0x1);
    // When with_place is false, the place itself is passed as null, which must fail before any
    // other argument is looked at.
    EXPECT_EQ(MIBConnect(r.with_place ? &c : nullptr, nullptr, 0, r.table, r.id_length, r.own, r.mib, 0), r.want);
    if (r.with_place) {
      EXPECT_EQ(c, nullptr) << "null is stored on failure";
    }
  }
}

}  // namespace
