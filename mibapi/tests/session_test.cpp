// An application process against the stand-in MIB (mib_standin_host, a child
// process running the stack dispatcher) over loopback sockets: connect, register,
// requests and responses, CMIP requests and responses, errors, rejections, the
// pending queue, the handler table and the default handler, disconnect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mibapi.h"
#include "standin.h"

namespace {

using mibtest::connect_to;
using mibtest::StandInHost;

const unsigned char kOid[4] = {0x0A, 0x0B, 0x0C, 0x0D};

// Messages handed out by MIBReceive are released with MIBFree; a Message holding null never calls
// the deleter, so a failed receive can still be wrapped.
struct MessageDeleter {
  void operator()(MIBMessage* m) const { MIBFree(m); }
};
using Message = std::unique_ptr<MIBMessage, MessageDeleter>;

// The parts of a received header text.
struct Parsed {
  unsigned code = 0;
  std::string src, dest, message;
};

Parsed parse(const char* text_part) {
  Parsed p;
  // A null text, as on a disconnect, is parsed as an empty string instead of being dereferenced.
  std::string text = text_part == nullptr ? "" : text_part;
  std::vector<char> scratch(text.size() + 1);
  // MIBParseHeader advances pos past the header, so a mutable copy is parsed and the original text
  // is left alone.
  char* pos = text.data();
  char* src = nullptr;
  char* dest = nullptr;
  // The destination place comes before the source place in this call.
  p.code = MIBParseHeader(&pos, &dest, &src, scratch.data());
  if (p.code == 0) {
    p.src = src ? src : "";
    p.dest = dest ? dest : "";
    // Whatever follows the header is the message itself.
    p.message = pos;
  }
  return p;
}

class MibSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new StandInHost(); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(host_->ready()) << "the stand-in host did not start";
    // flags() is virtual so that MibHandlerTable can connect with the handler-table flag set.
    ASSERT_EQ(connect_to(*host_, &c_, flags()), 0u);
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override {
    // Tests that disconnect themselves clear c_ first, so the connection is never disconnected
    // twice.
    if (c_ != nullptr) {
      EXPECT_EQ(MIBDisconnect(c_, 10), 0u);
    }
  }
  virtual int flags() const { return 0; }

  // The next message, within `timeout` seconds.
  Message receive(unsigned* code, char** text, int timeout = 10) {
    // Starting from null lets MIBReceive supply the buffer; after a failure m stays null, as
    // ReceiveWithNothingThereTimesOut expects.
    MIBMessage* m = nullptr;
    *code = MIBReceive(c_, timeout, &m, text);
    return Message(m);
  }

  static StandInHost* host_;
  MibConnection* c_ = nullptr;
};
StandInHost* MibSession::host_ = nullptr;

// ------------------------------------------------------------------ the whole session

TEST_F(MibSession, ConnectRegisterRequestCmipErrorDisconnect) {
  unsigned short id = 0;
  ASSERT_EQ(MIBGetConnectionId(c_, &id), 0u);
  EXPECT_NE(id, 0) << "the MIB's connection identifier is taken from the confirmation";

  // Registration: the MIB echoes the typed fields it received.
  const char* allomorphs[] = {"x1", "x2"};
  const char* handlers[] = {"h1"};
  // One flag, two allomorphs and one create handler; the trailing "|1" of the echoed nameBinding
  // shows the flag arriving.
  MIBRegistration reg{1, 2, allomorphs, 1, handlers, nullptr, nullptr, nullptr};
  ASSERT_EQ(MIBRegister(c_, kOid, "top", "distinguishedName (((cn, a)), ((o, b)))", "hello", &reg), 0u);
  EXPECT_STREQ(reg.nameBinding, "top|cn=a;o=b|hello|1") << "value notation names go compressed";
  EXPECT_STREQ(reg.allomorphsErrorList, "(x1,x2)");
  EXPECT_STREQ(reg.createHandlerErrorList, "(h1)");
  // The caller owns nameBinding and frees it with free.
  std::free(reg.nameBinding);

  // A request and its response.
  EXPECT_EQ(MIBRequest(c_, 10, kOid, "app-source", 2, "some-dest", "MIB.Get(x)"), 0u);
  unsigned invoke = 0;
  // Does not wait: the filled-in invoke identifier is matched against the reply fetched by receive
  // below.
  ASSERT_EQ(MIBSendRequest(c_, &invoke, kOid, nullptr, 0, nullptr, "MIB.Get(y)"), 0u);
  unsigned code = 0;
  char* text = nullptr;
  Message reply = receive(&code, &text);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(reply->header.type, MIB_MSG_REQUEST);
  EXPECT_EQ(reply->header.response, 1);
  EXPECT_EQ(reply->header.invokeId, invoke);
  ASSERT_EQ(reply->header.objectCount, 1u);
  EXPECT_EQ(std::memcmp(MIB_MESSAGE_OIDS(reply.get()), kOid, 4), 0);
  const Parsed p = parse(text);
  ASSERT_EQ(p.code, 0u);
  EXPECT_EQ(p.src, "mib-handle");
  EXPECT_EQ(p.dest, "app-dn");
  EXPECT_EQ(p.message, "MIB.Echo(MIB.Get(y))");

  // A CMIP request and its CMIP response.
  MIBMessage* cmip = nullptr;
  ASSERT_EQ(MIBCmipRequest(c_, 10, 3, "(baseManagedObjectClass 1.2.3)", kOid, nullptr, 0, nullptr, &cmip, &text),
            0u);
  // Ownership is taken before the ASSERT so the reply is freed even if the check fails.
  Message cmip_reply(cmip);
  ASSERT_NE(cmip, nullptr);
  EXPECT_EQ(cmip->header.type, MIB_MSG_CMIP_RESPONSE);
  EXPECT_EQ(parse(text).message,
            "MIB.GeneralResponse(" + std::to_string(cmip->header.invokeId) + ",3,(baseManagedObjectClass 1.2.3))");

  // An error with its result code, through a request and through a CMIP request.
  EXPECT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Error(134)"), 134u);
  MIBMessage* err = nullptr;
  EXPECT_EQ(MIBCmipRequest(c_, 10, 1, "(x 1, error 42)", kOid, nullptr, 0, nullptr, &err, &text), 42u);
  Message err_reply(err);
  ASSERT_NE(err, nullptr) << "the error reply is handed out too";
  EXPECT_EQ(err->header.type, MIB_MSG_ERROR);
  unsigned result = 0;
  // The result code is read back out of the error message's text.
  EXPECT_EQ(MIBParseError(c_, err, &result), 0u);
  EXPECT_EQ(result, 42u);

  // Disconnect; the connection is gone afterwards.
  MibConnection* gone = c_;
  // Cleared first so that TearDown does not disconnect this handle again.
  c_ = nullptr;
  EXPECT_EQ(MIBDisconnect(gone, 10), 0u);
  // After a disconnect, each call on the old handle is expected to report MIBAPI_BAD_CONNECTION.
  EXPECT_EQ(MIBRequest(gone, 1, kOid, nullptr, 0, nullptr, "m"), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBReceive(gone, 0, &cmip, &text), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBGetConnectionId(gone, &id), MIBAPI_BAD_CONNECTION);
  EXPECT_EQ(MIBDisconnect(gone, 1), MIBAPI_BAD_CONNECTION);
}

TEST_F(MibSession, RegistrationWithoutListsAndShortName) {
  MIBRegistration reg{0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(MIBRegister(c_, kOid, "top", "cn=z", nullptr, &reg), 0u);
  EXPECT_STREQ(reg.nameBinding, "top|cn=z||0") << "short names go as written; no text, no flag";
  EXPECT_EQ(reg.allomorphsErrorList, nullptr);
  EXPECT_EQ(reg.createHandlerErrorList, nullptr);
  std::free(reg.nameBinding);
  EXPECT_EQ(MIBDeleteRegistration(c_, 10, kOid, "cn=z"), 0u);
  // Deleting works by object identifier with a short name, and with no identifier and a
  // value-notation name.
  EXPECT_EQ(MIBDeleteRegistration(c_, 10, nullptr, "(((cn, z)))"), 0u);
}

TEST_F(MibSession, RepliesThatAreNotAcceptances) {
  EXPECT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Reject"), MIBAPI_UNEXPECTED_REPLY);
  EXPECT_EQ(MIBRequest(c_, 1, kOid, nullptr, 0, nullptr, "MIB.Silence"), PTIO_NOTHING);
  MIBMessage* m = nullptr;
  char* text = nullptr;
  // A service request (type 14) comes back with its text wrapped as "MIB.Service(status)".
  ASSERT_EQ(MIBServiceRequest(c_, 10, nullptr, "status", &m, &text), 0u);
  Message reply(m);
  EXPECT_EQ(parse(text).message, "MIB.Service(status)");
}

TEST_F(MibSession, ModifyCreateHandlersSendsItsTypedFields) {
  const char* names[] = {"h1", "h2"};
  unsigned invoke = 0;
  ASSERT_EQ(MIBSendModifyCreateHandlers(c_, &invoke, kOid, 'A', 2, names), 0u);
  unsigned code = 0;
  char* text = nullptr;
  Message m = receive(&code, &text);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(m->header.invokeId, invoke);
  EXPECT_EQ(parse(text).message, "MIB.Handlers(A,2,h1,h2)");
}

// ------------------------------------------------------------------ argument codes

TEST_F(MibSession, SendRequestDestinationRules) {
  struct Row {
    int dest_type;
    const char* dest;
    unsigned want;
  };
  // Type 0 must come without a destination and types 1 and 3 with one; 4 and -1 are rejected
  // whatever the destination.
  const Row rows[] = {
      {4, "b", MIBAPI_BAD_DEST}, {1, nullptr, MIBAPI_BAD_DEST}, {0, "b", MIBAPI_BAD_DEST},
      {-1, nullptr, MIBAPI_BAD_DEST}, {1, "b", 0}, {3, "b", 0}, {0, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << r.dest_type << " dest " << (r.dest ? r.dest : "(none)"));
    unsigned invoke = 0;
    // "MIB.Silence" keeps the accepted sends from drawing answers.
    EXPECT_EQ(MIBSendRequest(c_, &invoke, kOid, nullptr, r.dest_type, r.dest, "MIB.Silence"), r.want);
  }
}

TEST_F(MibSession, ArgumentCodesOfTheSenders) {
  unsigned id = 0;
  const char* one[] = {"a"};
  const char* with_null[] = {"a", nullptr};
  MIBMessage* m = nullptr;
  char* t = nullptr;
  unsigned code = 0;
  unsigned short cid = 0;
  PTio_device* d = nullptr;
  struct Row {
    const char* what;
    unsigned got;
    unsigned want;
  };
  const Row rows[] = {
      {"register, no invoke place", MIBSendRegister(c_, nullptr, kOid, "c", "d", nullptr, 0, 0, nullptr, 0, nullptr), 107},
      {"register, no object id", MIBSendRegister(c_, &id, nullptr, "c", "d", nullptr, 0, 0, nullptr, 0, nullptr), 108},
      {"register, no class", MIBSendRegister(c_, &id, kOid, nullptr, "d", nullptr, 0, 0, nullptr, 0, nullptr), 109},
      {"register, no name", MIBSendRegister(c_, &id, kOid, "c", nullptr, nullptr, 0, 0, nullptr, 0, nullptr), 110},
      {"register, count without list", MIBSendRegister(c_, &id, kOid, "c", "d", nullptr, 0, 1, nullptr, 0, nullptr), 111},
      {"register, list without count", MIBSendRegister(c_, &id, kOid, "c", "d", nullptr, 0, 0, one, 0, nullptr), 111},
      {"register, second list", MIBSendRegister(c_, &id, kOid, "c", "d", nullptr, 0, 0, nullptr, 2, with_null), 112},
      {"register, bad name", MIBSendRegister(c_, &id, kOid, "c", "((cn", nullptr, 0, 0, nullptr, 0, nullptr), 320},
      {"delete registration, nothing", MIBSendDeleteRegistration(c_, &id, nullptr, nullptr), 113},
      {"request, no text", MIBSendRequest(c_, &id, kOid, nullptr, 0, nullptr, nullptr), 117},
      {"cmip request, operation 12", MIBSendCmipRequest(c_, 12, nullptr, kOid, nullptr, 0, nullptr, &id), 118},
      {"cmip request, operation -1", MIBSendCmipRequest(c_, -1, nullptr, kOid, nullptr, 0, nullptr, &id), 118},
      {"cmip error result 12", MIBSendCmipResponse(c_, 1, 0, 1, 12, nullptr, kOid, nullptr, "d", &id), 118},
      {"cmip response result 24", MIBSendCmipResponse(c_, 1, 0, 0, 24, nullptr, kOid, nullptr, "d", &id), 118},
      {"linked reply, no argument", MIBSendCmipResponse(c_, 1, 1, 0, 3, nullptr, kOid, nullptr, "d", &id), 119},
      {"cmip response, no destination", MIBSendCmipResponse(c_, 1, 0, 0, 3, nullptr, kOid, nullptr, nullptr, &id), 138},
      {"response, no destination", MIBSendResponse(c_, 1, kOid, nullptr, nullptr, "m"), 138},
      {"response, no text", MIBResponse(c_, 0, kOid, nullptr, "d", nullptr), 138},
      {"service request, no text", MIBSendServiceRequest(c_, &id, kOid, nullptr), 117},
      {"handlers, action X", MIBSendModifyCreateHandlers(c_, &id, kOid, 'X', 1, one), 121},
      {"handlers, count 0", MIBSendModifyCreateHandlers(c_, &id, kOid, 'A', 0, one), 122},
      {"handlers, count without list", MIBSendModifyCreateHandlers(c_, &id, kOid, 'D', 2, nullptr), 123},
      {"receive, no message place", MIBReceive(c_, 0, nullptr, &t), 114},
      {"receive, no text place", MIBReceive(c_, 0, &m, nullptr), 115},
      {"cmip request, no reply place", MIBCmipRequest(c_, 0, 3, nullptr, kOid, nullptr, 0, nullptr, nullptr, &t), 114},
      {"parse error, no output", MIBParseError(c_, m, nullptr), 134},
      {"parse error, no message", MIBParseError(c_, nullptr, &code), 117},
      {"connection id, no place", MIBGetConnectionId(c_, nullptr), 130},
      {"devices, no place", MIBGetMibDevices(c_, &d, nullptr), 136},
      {"default handler, no message", MIBDefaultHandler(c_, nullptr, "s", "CMIP-1", "ROIVapdu", "t"), 124},
      {"cmip response within range", MIBSendCmipResponse(c_, 1, 0, 0, 23, nullptr, kOid, nullptr, "d", &id), 0},
      {"valid connection id", MIBGetConnectionId(c_, &cid), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(MibSession, ReceiveWithNothingThereTimesOut) {
  unsigned code = 0;
  char* text = nullptr;
  // A zero time-out with nothing pending returns at once, with no message.
  Message m = receive(&code, &text, 0);
  EXPECT_EQ(code, PTIO_NOTHING);
  EXPECT_EQ(m, nullptr);
}

// A table size of 10 is raised to 256; sizes above 256 are kept.  Requests the MIB
// never answers keep their identifiers, so the table fills after exactly that many.
TEST(MibInvokeTable, SizeBelow256IsRaised) {
  // Uses its own host, apart from the suite's, so the connections opened here are independent of
  // the fixture.
  StandInHost host;
  ASSERT_TRUE(host.ready());
  struct Row {
    int given;
    int usable;
  };
  // A requested table of 10 gives 256 usable identifiers; 256 and 300 are kept as given.
  for (const Row& r : {Row{10, 256}, Row{256, 256}, Row{300, 300}}) {
    SCOPED_TRACE(r.given);
    MibConnection* c = nullptr;
    ASSERT_EQ(connect_to(host, &c, 0, r.given), 0u);
    unsigned invoke = 0;
    for (int i = 0; i < r.usable; ++i) {
      ASSERT_EQ(MIBSendRequest(c, &invoke, kOid, nullptr, 0, nullptr, "MIB.Silence"), 0u) << i;
    }
    // One request beyond the usable count finds no free identifier.
    EXPECT_EQ(MIBSendRequest(c, &invoke, kOid, nullptr, 0, nullptr, "MIB.Silence"), MIBAPI_NO_FREE_INVOKE);
    EXPECT_EQ(MIBDisconnect(c, 10), 0u);
  }
}

// ------------------------------------------------------------------ pending queue, buffers

TEST_F(MibSession, MessagesArrivingDuringAWaitArePending) {
  ASSERT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Notify(0,(x 1))"), 0u);
  unsigned code = 0;
  char* text = nullptr;
  Message m = receive(&code, &text, 0);  // already there: no wait needed
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(m->header.type, MIB_MSG_REQUEST);
  // Response flag 0 marks the invoke as a request to the application, not an answer.
  EXPECT_EQ(m->header.response, 0);
  EXPECT_EQ(parse(text).message, "CMIP-1.ROIVapdu (invokeID &IID, operation-value 0, argument (x 1))");
}

TEST_F(MibSession, CallersBufferTooSmallKeepsTheMessage) {
  unsigned invoke = 0;
  ASSERT_EQ(MIBSendRequest(c_, &invoke, kOid, nullptr, 0, nullptr, "MIB.Get(z)"), 0u);
  // 48 bytes cannot hold the header, the identifier and the echoed text, so the receive fails with
  // MIBAPI_NO_MEMORY.
  alignas(MIBMessage) char small[48];
  MIBMessage* m = reinterpret_cast<MIBMessage*>(small);
  m->capacity = sizeof small;
  char* text = nullptr;
  // m points at stack memory, so it is never wrapped in a Message that would hand it to MIBFree.
  EXPECT_EQ(MIBReceive(c_, 10, &m, &text), MIBAPI_NO_MEMORY);
  std::vector<char> big(4096);
  MIBMessage* b = reinterpret_cast<MIBMessage*>(big.data());
  b->capacity = static_cast<unsigned>(big.size());
  // When given a buffer, MIBReceive fills it instead of allocating, which is why b is not wrapped
  // in a Message either.
  ASSERT_EQ(MIBReceive(c_, 0, &b, &text), 0u) << "the message waits for a bigger buffer";
  EXPECT_EQ(b, reinterpret_cast<MIBMessage*>(big.data()));
  EXPECT_EQ(b->header.invokeId, invoke);
  EXPECT_EQ(parse(text).message, "MIB.Echo(MIB.Get(z))");
}

TEST_F(MibSession, DisconnectFromTheMibEndsAWaitAndIsDelivered) {
  EXPECT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Bye"), MIBAPI_MIB_UNREACHABLE);
  unsigned code = 0;
  char* text = nullptr;
  Message m = receive(&code, &text, 0);
  ASSERT_EQ(code, 0u) << "a 28-byte message without identifiers or text is delivered";
  EXPECT_EQ(m->header.type, MIB_MSG_DISCONNECT);
  EXPECT_EQ(text, nullptr);
  // Only the message is needed for a disconnect; the other arguments may be null.
  EXPECT_EQ(MIBDefaultHandler(c_, m.get(), nullptr, nullptr, nullptr, nullptr), MIBAPI_DISCONNECTED);
}

// ------------------------------------------------------------------ default handler

// A message buffer as MIBReceive lays it out.
std::vector<char> message_buffer(int type, int response, unsigned invoke, const std::string& text,
                                 bool with_oid = true) {
  // Laid out as the capacity word, the header, room for one 4-byte identifier and the text with
  // its NUL. The zero fill supplies that NUL and leaves the unused identifier room zero when
  // with_oid is false.
  std::vector<char> b(sizeof(unsigned) + MIB_HEADER_SIZE + 4 + text.size() + 1, '\0');
  MIBMessage* m = reinterpret_cast<MIBMessage*>(b.data());
  m->capacity = static_cast<unsigned>(b.size());
  m->header.type = static_cast<unsigned char>(type);
  m->header.version = MIB_MSG_VERSION;
  m->header.response = static_cast<unsigned char>(response);
  m->header.invokeId = invoke;
  // A count of 1 stands for the single 4-byte kOid copied below.
  m->header.objectCount = with_oid ? 1 : 0;
  std::size_t at = sizeof(unsigned) + MIB_HEADER_SIZE;
  if (with_oid) {
    std::memcpy(b.data() + at, kOid, 4);
    at += 4;
  }
  std::memcpy(b.data() + at, text.c_str(), text.size());
  return b;
}

const MIBMessage* as_message(const std::vector<char>& b) { return reinterpret_cast<const MIBMessage*>(b.data()); }

TEST_F(MibSession, DefaultHandlerCodesByType) {
  struct Row {
    int type;
    int response;
    const char* text;
    unsigned want;
  };
  // Error messages (type 3) yield their resultCode, or 8 when the text has none. Types 4, 5 and 11
  // map to 127, 128 and 129, answers of types 0 and 2 to 0, and the rest to 8.
  const Row rows[] = {
      {1, 1, "nameBinding x", 8},
      {2, 1, "msg MIB.Ack(x)", 0},
      {3, 1, "dest-type 2, dest a, msg MIB.ServiceError(resultCode 77)", 77},
      {3, 1, "msg MIB.ServiceError(noCode 1)", 8},
      {4, 1, "", 127},
      {5, 0, "", 128},
      {10, 0, "", 8},
      {11, 0, "", 129},
      {12, 0, "", 8}, {13, 0, "", 8}, {14, 0, "", 8}, {15, 0, "", 8},
      {127, 1, "", 8},
      {0, 1, "msg MIB.Whatever", 0},  // a response needs no answer
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << r.type);
    const auto b = message_buffer(r.type, r.response, 9, r.text);
    EXPECT_EQ(MIBDefaultHandler(c_, as_message(b), "mib-handle", nullptr, nullptr, nullptr), r.want);
  }
}

TEST_F(MibSession, DefaultHandlerRequestsNeedModuleAndOperation) {
  // A request (type 0, response 0) needs both a module and an operation name.
  const auto b = message_buffer(0, 0, 9, "msg x");
  const char* module = "MIB";
  EXPECT_EQ(MIBDefaultHandler(c_, as_message(b), "s", nullptr, "Get", "x"), MIBAPI_DH_NO_MODULE);
  EXPECT_EQ(MIBDefaultHandler(c_, as_message(b), "s", module, nullptr, "x"), MIBAPI_DH_NO_OPERATION);
  // "MIB" passed as the operation counts as no operation at all.
  EXPECT_EQ(MIBDefaultHandler(c_, as_message(b), "s", module, module, "x"), MIBAPI_DH_NO_OPERATION);
  EXPECT_EQ(MIBDefaultHandler(c_, as_message(b), "s", "MIB", "Get", "x"), 8u) << "another module, not Delete";
}

// The answers the default handler sends come back from the stand-in as
// acknowledgements carrying their text.
TEST_F(MibSession, DefaultHandlerAnswersWhatItMust) {
  const std::string failure =
      "(&OC, (distinguishedName &DN), specificErrorInfo (errorId 1.3.97.0.0.6674, errorInfo (&GTM, 8)))";
  struct Row {
    const char* module;
    const char* operation;
    const char* text;
    const char* ack;  // null: nothing is sent
  };
  const std::string confirmed = "MIB.Ack(MIB.GeneralError(9,10," + failure + "))";
  // Operations 1, 7 and 11 and "MIB.Delete" get a processing failure, and 9 a DeleteResponse. A
  // create (8) naming only a superior gets a failure without a distinguishedName, while 0 and 6
  // get no answer.
  const Row rows[] = {
      {"CMIP-1", "ROIVapdu", "CMIP-1.ROIVapdu (invokeID 9, operation-value 1, argument x)", confirmed.c_str()},
      {"CMIP-1", "ROIVapdu", "CMIP-1.ROIVapdu (invokeID 9, operation-value 7)", confirmed.c_str()},
      {"CMIP-1", "ROIVapdu", "CMIP-1.ROIVapdu (invokeID 9, operation-value 11)", confirmed.c_str()},
      {"CMIP-1", "ROIVapdu", "CMIP-1.ROIVapdu (invokeID 9, operation-value 9)", "MIB.Ack(MIB.DeleteResponse(1, (10, ())))"},
      {"CMIP-1", "ROIVapdu",
       "CMIP-1.ROIVapdu (invokeID 9, operation-value 8, argument (superiorManagedObjectInstance (((cn, a)))))",
       "MIB.Ack(MIB.GeneralError(9,10,(&OC, specificErrorInfo (errorId 1.3.97.0.0.6674, errorInfo (&GTM, 8)))))"},
      {"MIB", "Delete", "MIB.Delete(x)", confirmed.c_str()},
      {"CMIP-1", "ROIVapdu", "CMIP-1.ROIVapdu (invokeID 9, operation-value 0)", nullptr},
      {"CMIP-1", "ROIVapdu", "CMIP-1.ROIVapdu (invokeID 9, operation-value 6)", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto b = message_buffer(0, 0, 9, std::string("msg ") + r.text);
    EXPECT_EQ(MIBDefaultHandler(c_, as_message(b), "mib-handle", r.module, r.operation, r.text), 0u);
    unsigned code = 0;
    char* text = nullptr;
    // Waits only one second where nothing is expected, to keep the test short.
    Message ack = receive(&code, &text, r.ack ? 10 : 1);
    if (r.ack == nullptr) {
      EXPECT_EQ(code, PTIO_NOTHING) << "no answer was sent";
      continue;
    }
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(ack->header.invokeId, 9u);
    EXPECT_EQ(parse(text).message, r.ack);
  }
}

TEST_F(MibSession, DefaultHandlerCreateDeletesTheNewRegistration) {
  const char* text =
      "CMIP-1.ROIVapdu (invokeID 9, operation-value 8, argument (managedObjectInstance (((cn, new)))))";
  const auto b = message_buffer(0, 0, 9, std::string("msg ") + text);
  ASSERT_EQ(MIBDefaultHandler(c_, as_message(b), "mib-handle", "CMIP-1", "ROIVapdu", text), 0u);
  bool deleted = false;
  bool answered = false;
  // The deletion and the CMIP response may arrive in either order, so each of the two messages
  // only sets a flag.
  for (int i = 0; i < 2; ++i) {
    unsigned code = 0;
    char* t = nullptr;
    Message m = receive(&code, &t);
    ASSERT_EQ(code, 0u);
    deleted |= m->header.type == MIB_MSG_REG_DELETED;
    answered |= m->header.type == MIB_MSG_CMIP_RESPONSE && m->header.invokeId == 9;
  }
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(answered);
}

// ------------------------------------------------------------------ handler table

class MibHandlerTable : public MibSession {
 protected:
  // Flag 8 turns on the handler table; the tests below show the library then answering refused
  // responses to confirmed invokes itself.
  int flags() const override { return 8; }
};

// A confirmed CMIP invoke from the MIB is recorded; when the MIB refuses the
// application's answer, the library answers with a processing failure carrying the
// MIB's reason; when that is refused too, it gives up and says so.
TEST_F(MibHandlerTable, RefusedAnswersAreMetOnceByTheLibrary) {
  ASSERT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Notify(3,(y 2))"), 0u);
  unsigned code = 0;
  char* text = nullptr;
  Message invoke = receive(&code, &text, 0);
  ASSERT_EQ(code, 0u);
  const unsigned iid = invoke->header.invokeId;
  ASSERT_EQ(MIBSendCmipResponse(c_, iid, 0, 0, 3, "(refuse)", kOid, nullptr, "mib-handle", nullptr), 0u);

  Message refused = receive(&code, &text);  // the MIB's error 21 about the answer
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(refused->header.type, MIB_MSG_ERROR);
  ::testing::internal::CaptureStderr();
  Message refused_again = receive(&code, &text);  // about the library's own error
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(refused_again->header.type, MIB_MSG_ERROR);
  EXPECT_EQ(refused_again->header.invokeId, iid);
  EXPECT_NE(said.find("Processing Failure generated by the API was rejected. \n"), std::string::npos) << said;
}

TEST_F(MibHandlerTable, AcknowledgedAnswerSettlesTheEntry) {
  ASSERT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Notify(5,(y 3))"), 0u);
  unsigned code = 0;
  char* text = nullptr;
  Message invoke = receive(&code, &text, 0);
  ASSERT_EQ(code, 0u);
  const unsigned iid = invoke->header.invokeId;
  EXPECT_EQ(MIBCmipResponse(c_, 10, iid, 0, 0, 5, "(done)", kOid, nullptr, "mib-handle"), 0u);
  // The same invoke again: no entry, so an error about it is only handed out.
  ASSERT_EQ(MIBSendCmipResponse(c_, iid, 0, 0, 5, "(refuse)", kOid, nullptr, "mib-handle", nullptr), 0u);
  Message refused = receive(&code, &text);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(refused->header.type, MIB_MSG_ERROR);
  // With the entry gone, the library sends nothing in answer to the refusal.
  Message nothing = receive(&code, &text, 1);
  EXPECT_EQ(code, PTIO_NOTHING) << "the library sent nothing of its own";
}

TEST_F(MibSession, WithoutHandlerTableNothingIsAnsweredForTheApplication) {
  ASSERT_EQ(MIBRequest(c_, 10, kOid, nullptr, 0, nullptr, "MIB.Notify(3,(y 4))"), 0u);
  unsigned code = 0;
  char* text = nullptr;
  Message invoke = receive(&code, &text, 0);
  ASSERT_EQ(code, 0u);
  // Without flag 8, a refusal is handed to the application and the library adds nothing.
  ASSERT_EQ(MIBSendCmipResponse(c_, invoke->header.invokeId, 0, 0, 3, "(refuse)", kOid, nullptr, "mib-handle",
                                nullptr),
            0u);
  Message refused = receive(&code, &text);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(refused->header.type, MIB_MSG_ERROR);
  Message nothing = receive(&code, &text, 1);
  EXPECT_EQ(code, PTIO_NOTHING);
}

}  // namespace

// A MIB that starts listening a moment after the application began to connect
// is still reached: the refused connection is retried until the time-out.
TEST(MibConnectRetry, ReachesAMibStartedAfterTheConnectBegan) {
  // A free port with no listener yet, so the first connection attempts are refused.
  const std::string port = std::to_string(mibtest::free_port());
  MibConnection* c = nullptr;
  // Starts at 1 so that a thread that never set rc cannot pass as success.
  unsigned rc = 1;
  std::thread app([&] {
    const std::string own = mibtest::free_port_pair();
    rc = MIBConnect(&c, nullptr, 10, 256, 4, own.c_str(), port.c_str(), 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  mibtest::StandInHost host(port);
  // Joined only after the host has started; c and rc are read only after the join.
  app.join();
  ASSERT_TRUE(host.ready());
  EXPECT_EQ(rc, 0u);
  if (c != nullptr) {
    EXPECT_EQ(MIBDisconnect(c, 10), 0u);
  }
}
