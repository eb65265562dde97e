/*
 * Requests and responses from the application to the MIB: registration, deleting a
 * registration, value notation requests and responses, CMIP requests and responses,
 * service requests and changes of create handlers, each in a sending form
 * (MIBSendX, returning the invoke identifier) and, where the MIB answers, a waiting
 * form (MIBX) that sends and waits for the matching reply.
 * Texts are built with std::string, never into fixed buffers, so long names and
 * arguments cannot overrun anything; the transport refuses what it cannot carry.
 */
#include "requests.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "mibsupport.h"

namespace parlane::mibapi {
namespace {

// Typed field tags.
constexpr std::uint8_t kTagClass = 1;
// Tags 2, 4, 5, 6 and 7 label the fields of a registration message (send_register), tags 8 and 9
// those of a create-handler change (send_modify_handlers); tag 2 also carries the name in a
// registration deletion.
constexpr std::uint8_t kTagDn = 2;
constexpr std::uint8_t kTagText = 4;
constexpr std::uint8_t kTagFlag = 5;
constexpr std::uint8_t kTagAllomorphs = 6;
constexpr std::uint8_t kTagCreateHandlers = 7;
constexpr std::uint8_t kTagAction = 8;
constexpr std::uint8_t kTagCount = 9;

// Inclusive upper bounds: CMIP request operations run 0..11, error result types 0..11 and response
// result types 0..23, checked before any text is built.
constexpr int kMaxRequestOperation = 11;
constexpr int kMaxErrorResult = 11;
constexpr int kMaxResponseResult = 23;
// After leading blanks, prepare_dn drops this label and everything up to the first '(' before
// compressing.
constexpr std::string_view kDnLabel = "distinguishedName";

// Reserves an identifier, stamps it and sends. A failed send releases the reservation so no reply
// is ever awaited for it; a successful one keeps it reserved for await_reply to match. Callers use
// id only when 0 is returned.
unsigned with_new_invoke(MibConnection& c, OutMessage& m, std::uint32_t& id) {
  if (const unsigned r = reserve_invoke(c, id); r != 0) return fail(r, kModRequests, 10);
  m.set_invoke(id);
  if (const unsigned r = send(c, m); r != 0) {
    clear_invoke(c, id);
    return r;
  }
  return MIBAPI_OK;
}

// The entries joined by ","; `code` when count and list disagree.
unsigned join_list(int count, const char* const* list, unsigned code, std::string& out) {
  // Negative counts fail, as does any mismatch between a positive count and a null list; a zero
  // count with a non-null list also fails. A zero count with a null list succeeds and leaves out
  // empty.
  if (count < 0 || (count > 0) != (list != nullptr)) return fail(code, kModRequests, 11);
  for (int i = 0; i < count; ++i) {
    // A null entry fails part-way, with earlier entries already in out; every caller discards out
    // on failure.
    if (list[i] == nullptr) return fail(code, kModRequests, 12);
    // Separators go only between entries: {"a", "b"} becomes "a,b".
    if (i > 0) out += ',';
    out += list[i];
  }
  return MIBAPI_OK;
}

// The distinguished name as it is sent: value notation (after a leading
// "distinguishedName" label) compressed without its last character, any other form
// as written.
unsigned prepare_dn(const char* dn, std::string& out) {
  const char* p = dn;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  if (std::string_view(p).starts_with(kDnLabel)) {
    // A label with no '(' after it leaves p on the label, so the name is sent as written.
    if (const char* open = std::strchr(p, '(')) p = open;
  }
  if (*p != '(') {
    out = dn;
    return MIBAPI_OK;
  }
  char* compressed = nullptr;
  int length = 0;
  // The compressor's code is returned as it is, with no probe recorded here.
  if (const int r = MIBCompressDn(p, &compressed, &length); r != 0) {
    return static_cast<unsigned>(r);
  }
  // The reported length includes a final character that is not sent: a length of 12 copies 11
  // characters, and a length of 0 or less gives an empty name.
  out.assign(compressed, static_cast<std::size_t>(length > 0 ? length - 1 : 0));
  std::free(compressed);
  return MIBAPI_OK;
}

unsigned check_dest(int destType, const char* dest) {
  // A destination needs a type from 1 to 3, and no destination needs type 0: dest "D" with type 0
  // fails, and so does a null dest with type 2.
  const bool ok = dest != nullptr ? (destType >= 1 && destType <= 3) : destType == 0;
  return ok ? MIBAPI_OK : fail(MIBAPI_BAD_DEST, kModRequests, 13);
}

// Source "app", type 2, dest "D", message "M" gives "src-type 2, src app,dest-type 2,dest D,msg
// M"; a null source or dest drops its part entirely.
std::string request_text(const char* source, int destType, const char* dest,
                         std::string_view message) {
  std::string t;
  if (source != nullptr) t += std::string("src-type 2, src ") + source + ",";
  if (dest != nullptr) t += "dest-type " + std::to_string(destType) + ",dest " + dest + ",";
  t += "msg ";
  t += message;
  return t;
}

// The destination type is always 1 and dest must be non-null, which both callers check before
// reaching here.
std::string response_text(const char* source, const char* dest, std::string_view message) {
  std::string t;
  if (source != nullptr) t += std::string("src-type 2, src ") + source + ",";
  t += std::string("dest-type 1,dest ") + dest + ",msg ";
  t += message;
  return t;
}

// Closes the parenthesis the caller left open, adding ",argument" first when one is given.
std::string with_argument(std::string text, const char* argument) {
  if (argument != nullptr) text += std::string(",") + argument;
  return text + ")";
}

// Operation 3 with no argument gives "MIB.GeneralRequest(invokeID &IID, operation-value 3)".
std::string cmip_request_message(int operation, const char* argument) {
  return with_argument(
      "MIB.GeneralRequest(invokeID &IID, operation-value " + std::to_string(operation), argument);
}

// The linked form writes "argument-type N" and leaves out the invoke number; otherwise invoke and
// result type are written as a pair, so invoke 42, result 5, an error and no argument give
// "MIB.GeneralError(42,5)".
std::string cmip_response_message(std::uint32_t invoke, bool linked, bool isError,
                                  int resultType, const char* argument) {
  std::string t = std::string("MIB.") + (isError ? "GeneralError" : "GeneralResponse") + "(";
  if (linked) t += "argument-type " + std::to_string(resultType);
  else t += std::to_string(invoke) + "," + std::to_string(resultType);
  return with_argument(std::move(t), argument);
}

// ------------------------------------------------------------------ senders

struct RegisterArgs {
  // The parameters of a registration as the C entry points receive them: list1/count1 become the
  // allomorphs field and list2/count2 the create-handlers field.
  const unsigned char* objectId;
  const char* className;
  const char* dn;
  const char* text;
  int flag;
  int count1;
  const char* const* list1;
  int count2;
  const char* const* list2;
};

// Every input is checked and the name converted before an identifier is reserved, so a rejected
// registration leaves no reservation behind.
unsigned send_register(MibConnection& c, std::uint32_t* id, const RegisterArgs& a) {
  if (id == nullptr) return fail(MIBAPI_NO_INVOKE_PLACE, kModRequests, 14);
  if (a.objectId == nullptr) return fail(MIBAPI_NO_OBJECT_ID, kModRequests, 15);
  if (a.className == nullptr) return fail(MIBAPI_NO_CLASS, kModRequests, 16);
  if (a.dn == nullptr) return fail(MIBAPI_NO_DN, kModRequests, 17);
  std::string allomorphs;
  std::string handlers;
  if (const unsigned r = join_list(a.count1, a.list1, MIBAPI_BAD_LIST1, allomorphs); r != 0) return r;
  if (const unsigned r = join_list(a.count2, a.list2, MIBAPI_BAD_LIST2, handlers); r != 0) return r;
  std::string dn;
  if (const unsigned r = prepare_dn(a.dn, dn); r != 0) return r;
  OutMessage m(MIB_MSG_REGISTER, 0, 0);
  m.add_object_id(a.objectId, c.idLength);
  m.add_text_field(kTagClass, a.className);
  m.add_text_field(kTagDn, dn);
  if (a.text != nullptr) m.add_text_field(kTagText, a.text);
  // The flag is sent only when nonzero, narrowed to one byte: 0x141 would go out as 0x41.
  if (a.flag != 0) m.add_field(kTagFlag, std::string(1, static_cast<char>(a.flag)));
  // An empty list sends no field at all rather than an empty one.
  if (a.count1 > 0) m.add_text_field(kTagAllomorphs, allomorphs);
  if (a.count2 > 0) m.add_text_field(kTagCreateHandlers, handlers);
  return with_new_invoke(c, m, *id);
}

unsigned send_request(MibConnection& c, std::uint32_t* id, const unsigned char* objectId,
                      const char* source, int destType, const char* dest, const char* message) {
  if (id == nullptr) return fail(MIBAPI_NO_INVOKE_PLACE, kModRequests, 18);
  if (message == nullptr) return fail(MIBAPI_NO_TEXT, kModRequests, 19);
  // The destination is checked before the message is built; objectId is passed on without a check
  // here.
  if (const unsigned r = check_dest(destType, dest); r != 0) return r;
  OutMessage m(MIB_MSG_REQUEST, 0, 0);
  m.add_object_id(objectId, c.idLength);
  m.add_text(request_text(source, destType, dest, message));
  return with_new_invoke(c, m, *id);
}

unsigned send_cmip_request(MibConnection& c, int operation, const char* argument,
                           const unsigned char* objectId, const char* source, int destType,
                           const char* dest, std::uint32_t* id) {
  // The range is checked before the text is built or an identifier reserved.
  if (operation < 0 || operation > kMaxRequestOperation) {
    return fail(MIBAPI_BAD_TYPE_VALUE, kModRequests, 20);
  }
  const std::string message = cmip_request_message(operation, argument);
  return send_request(c, id, objectId, source, destType, dest, message.c_str());
}

unsigned send_service_request(MibConnection& c, std::uint32_t* id, const unsigned char* objectId,
                              const char* text) {
  if (id == nullptr) return fail(MIBAPI_NO_INVOKE_PLACE, kModRequests, 21);
  if (text == nullptr) return fail(MIBAPI_NO_TEXT, kModRequests, 22);
  OutMessage m(MIB_MSG_SERVICE, 0, 0);
  m.add_object_id(objectId, c.idLength);
  // The text is only "msg " and the caller's text, with no source or destination header.
  m.add_text(std::string("msg ") + text);
  return with_new_invoke(c, m, *id);
}

unsigned send_modify_handlers(MibConnection& c, std::uint32_t* id, const unsigned char* objectId,
                              int action, int count, const char* const* names) {
  if (id == nullptr) return fail(MIBAPI_NO_INVOKE_PLACE, kModRequests, 23);
  // The action is a character: 'A' or 'D'.
  if (action != 'A' && action != 'D') return fail(MIBAPI_BAD_ACTION, kModRequests, 24);
  if (count > 0 && names == nullptr) return fail(MIBAPI_COUNT_WITHOUT_LIST, kModRequests, 25);
  // Order matters: a positive count with no names reports a missing list, and any count of zero or
  // below reports an empty handler list, negative counts included.
  if (count <= 0) return fail(MIBAPI_EMPTY_HANDLERS, kModRequests, 26);
  std::string joined;
  if (const unsigned r = join_list(count, names, MIBAPI_COUNT_WITHOUT_LIST, joined); r != 0) return r;
  OutMessage m(MIB_MSG_MODIFY_HANDLERS, 0, 0);
  m.add_object_id(objectId, c.idLength);
  m.add_field(kTagAction, std::string(1, static_cast<char>(action)));
  char word[4];
  // The count also goes out as a separate 4-byte word, beside the joined names.
  put_u32(word, static_cast<std::uint32_t>(count));
  m.add_field(kTagCount, std::string_view(word, 4));
  m.add_text_field(kTagCreateHandlers, joined);
  return with_new_invoke(c, m, *id);
}

// ------------------------------------------------------------------ waiting

unsigned check_outputs(MIBMessage** reply, char** textPart) {
  // Both outputs are checked before anything is sent and cleared at once, so every later failure
  // leaves the caller with null pointers.
  if (reply == nullptr) return fail(MIBAPI_NO_OUTPUT1, kModRequests, 27);
  if (textPart == nullptr) return fail(MIBAPI_NO_OUTPUT2, kModRequests, 28);
  *reply = nullptr;
  *textPart = nullptr;
  return MIBAPI_OK;
}

// Waits for the reply and, when one arrived, hands it out.
unsigned await_and_hand_out(MibConnection& c, int timeout, std::uint32_t id,
                            std::initializer_list<int> accepted, MIBMessage** reply,
                            char** textPart) {
  InMessage m;
  const unsigned code = await_reply(c, Deadline(timeout, kWaitChunk), id, accepted, &m);
  // With no message received, the wait's own code is returned and the outputs stay null.
  if (!m.bytes) return code;
  const auto v = view_message(m, c.idLength);
  if (!v) return code;
  // A message is handed out even when the wait reported a nonzero code; only a failed hand-out
  // replaces that code.
  if (const unsigned r = hand_out(m, *v, reply, textPart); r != 0) return r;
  return code;
}

// The three values of a "registration accepted" text, in one allocation.
unsigned store_registration(std::string_view text, MIBRegistration& reg) {
  // The search is bounded by text.size(), so the text need not end in a terminator.
  const auto value = [&](const char* label) -> std::optional<std::string> {
    const char* v = nullptr;
    int n = 0;
    if (MIBFindValue(text.data(), static_cast<int>(text.size()), label, &v, &n) != 0) return std::nullopt;
    return std::string(v, static_cast<std::size_t>(n));
  };
  // A missing nameBinding is stored as an empty string, so nameBinding is never null after
  // success.
  const std::string binding = value("nameBinding").value_or("");
  const auto allomorphs = value("allomorphsErrorList");
  const auto handlers = value("createHandlerErrorList");
  // nameBinding "ab" with allomorphsErrorList "x" and no createHandlerErrorList needs 3 + 2 = 5
  // bytes.
  const std::size_t size = binding.size() + 1 + (allomorphs ? allomorphs->size() + 1 : 0) +
                           (handlers ? handlers->size() + 1 : 0);
  // The block begins at nameBinding, so releasing nameBinding with free releases all three strings
  // together.
  char* block = static_cast<char*>(std::malloc(size));
  if (block == nullptr) return MIBAPI_NO_MEMORY;
  char* p = block;
  const auto put = [&](const std::string& s) {
    std::memcpy(p, s.c_str(), s.size() + 1);
    char* start = p;
    p += s.size() + 1;
    return start;
  };
  reg.nameBinding = put(binding);
  reg.allomorphsErrorList = allomorphs ? put(*allomorphs) : nullptr;
  reg.createHandlerErrorList = handlers ? put(*handlers) : nullptr;
  return MIBAPI_OK;
}

unsigned register_and_wait(MibConnection& c, const RegisterArgs& a, MIBRegistration& reg) {
  std::uint32_t id = 0;
  if (const unsigned r = send_register(c, &id, a); r != 0) return r;
  InMessage m;
  // Only a registered reply ends this wait, with the fixed value -1 passed as its timeout.
  const unsigned code = await_reply(c, Deadline(-1, kWaitChunk), id, {MIB_MSG_REGISTERED}, &m);
  if (code != 0) return code;
  const auto v = view_message(m, c.idLength);
  // A reply too short to read gives MIBAPI_TOO_SHORT with the registration fields still null.
  return v ? store_registration(v->text, reg) : MIBAPI_TOO_SHORT;
}

// Runs body(connection) for a live connection; 105 otherwise.
template <class Fn>
unsigned on_connection(MibConnection* connection, int site, Fn&& body) {
  // site tells apart, in the recorded probe, the entry point that received a connection not found
  // by live_connection.
  MibConnection* c = live_connection(connection);
  if (c == nullptr) return fail(MIBAPI_BAD_CONNECTION, kModRequests, site);
  return guarded([&] { return body(*c); });
}


}  // namespace

// The reason is written in decimal: 8 ends the text with "errorInfo (&GTM, 8)))". The superior
// form below is the same without the distinguishedName part.
std::string processing_failure_argument(unsigned reason) {
  return "(&OC, (distinguishedName &DN), specificErrorInfo (errorId 1.3.97.0.0.6674, errorInfo (&GTM, " +
         std::to_string(reason) + ")))";
}

std::string processing_failure_superior_argument(unsigned reason) {
  return "(&OC, specificErrorInfo (errorId 1.3.97.0.0.6674, errorInfo (&GTM, " +
         std::to_string(reason) + ")))";
}

unsigned send_delete_registration(MibConnection& c, std::uint32_t& id,
                                  const unsigned char* objectId, const char* dn) {
  // At least one of objectId and dn is required; both may be given.
  if (objectId == nullptr && dn == nullptr) return fail(MIBAPI_NO_OID_OR_DN, kModRequests, 30);
  OutMessage m(MIB_MSG_DELETE_REG, 0, 0);
  m.add_object_id(objectId, c.idLength);
  if (dn != nullptr) {
    std::string prepared;
    // The name is converted exactly as for registration, so both messages carry it in the same
    // form.
    if (const unsigned r = prepare_dn(dn, prepared); r != 0) return r;
    m.add_text_field(kTagDn, prepared);
  }
  return with_new_invoke(c, m, id);
}

unsigned send_response(MibConnection& c, std::uint32_t invoke, const unsigned char* objectId,
                       const char* source, const char* dest, const char* message) {
  // A response reuses the caller's invoke identifier with the response flag set; nothing is
  // reserved or awaited.
  if (dest == nullptr || message == nullptr) return fail(MIBAPI_NO_RESPONSE_DEST, kModRequests, 31);
  OutMessage m(MIB_MSG_REQUEST, 1, invoke);
  m.add_object_id(objectId, c.idLength);
  m.add_text(response_text(source, dest, message));
  return send(c, m);
}

unsigned send_cmip_response(MibConnection& c, std::uint32_t invoke, bool linked, bool isError,
                            int resultType, const char* argument,
                            const unsigned char* objectId, const char* source,
                            const char* dest) {
  // The allowed result types depend on isError: 0..11 for errors, 0..23 for responses.
  const int max = isError ? kMaxErrorResult : kMaxResponseResult;
  if (resultType < 0 || resultType > max) return fail(MIBAPI_BAD_TYPE_VALUE, kModRequests, 32);
  // A linked response has no invoke number in its text, so its argument is required.
  if (linked && argument == nullptr) return fail(MIBAPI_NO_CMIP_ARGUMENT, kModRequests, 33);
  if (dest == nullptr) return fail(MIBAPI_NO_RESPONSE_DEST, kModRequests, 34);
  OutMessage m(MIB_MSG_CMIP_RESPONSE, 1, invoke);
  m.add_object_id(objectId, c.idLength);
  m.add_text(response_text(source, dest,
                           cmip_response_message(invoke, linked, isError, resultType, argument)));
  return send(c, m);
}

}  // namespace parlane::mibapi

using namespace parlane::mibapi;

extern "C" {

unsigned MIBSendRegister(MibConnection* connection, unsigned* invokeId,
                         const unsigned char* objectId, const char* className,
                         const char* distinguishedName, const char* text, int flag, int count1,
                         const char* const* list1, int count2, const char* const* list2) {
  // Each C entry point passes its own site number, 40 to 58, so a recorded failure shows which
  // call it came from.
  return on_connection(connection, 40, [&](MibConnection& c) {
    return send_register(c, invokeId,
                         {objectId, className, distinguishedName, text, flag, count1, list1, count2, list2});
  });
}

unsigned MIBRegister(MibConnection* connection, const unsigned char* objectId,
                     const char* className, const char* distinguishedName, const char* text,
                     MIBRegistration* registration) {
  return on_connection(connection, 41, [&](MibConnection& c) {
    // The output is checked inside on_connection, so a bad connection is reported before a missing
    // registration.
    if (registration == nullptr) return fail(MIBAPI_NO_OUTPUT1, kModRequests, 42);
    // The outputs are cleared before sending so any failure leaves them null; the inputs (flag and
    // both lists) come from the same structure.
    registration->nameBinding = nullptr;
    registration->allomorphsErrorList = nullptr;
    registration->createHandlerErrorList = nullptr;
    const RegisterArgs a{objectId, className, distinguishedName, text, registration->flag,
                         registration->allomorphCount, registration->allomorphs,
                         registration->createHandlerCount, registration->createHandlers};
    return register_and_wait(c, a, *registration);
  });
}

unsigned MIBSendDeleteRegistration(MibConnection* connection, unsigned* invokeId,
                                   const unsigned char* objectId, const char* distinguishedName) {
  return on_connection(connection, 43, [&](MibConnection& c) {
    if (invokeId == nullptr) return fail(MIBAPI_NO_INVOKE_PLACE, kModRequests, 44);
    std::uint32_t id = 0;
    // The caller's invokeId is written only on success.
    const unsigned r = send_delete_registration(c, id, objectId, distinguishedName);
    if (r == 0) *invokeId = id;
    return r;
  });
}

unsigned MIBDeleteRegistration(MibConnection* connection, int timeout,
                               const unsigned char* objectId, const char* distinguishedName) {
  return on_connection(connection, 45, [&](MibConnection& c) {
    std::uint32_t id = 0;
    if (const unsigned r = send_delete_registration(c, id, objectId, distinguishedName); r != 0) return r;
    // Only a registration-deleted reply matches; nothing from it is handed to the caller.
    return await_reply(c, Deadline(timeout, kWaitChunk), id, {MIB_MSG_REG_DELETED});
  });
}

unsigned MIBSendRequest(MibConnection* connection, unsigned* invokeId,
                        const unsigned char* objectId, const char* sourceName, int destType,
                        const char* dest, const char* message) {
  return on_connection(connection, 46, [&](MibConnection& c) {
    return send_request(c, invokeId, objectId, sourceName, destType, dest, message);
  });
}

unsigned MIBRequest(MibConnection* connection, int timeout, const unsigned char* objectId,
                    const char* sourceName, int destType, const char* dest, const char* message) {
  return on_connection(connection, 47, [&](MibConnection& c) {
    std::uint32_t id = 0;
    if (const unsigned r = send_request(c, &id, objectId, sourceName, destType, dest, message); r != 0) {
      return r;
    }
    // A request or a CMIP response may answer; its content is not returned to the caller.
    return await_reply(c, Deadline(timeout, kWaitChunk), id, {MIB_MSG_REQUEST, MIB_MSG_CMIP_RESPONSE});
  });
}

unsigned MIBSendResponse(MibConnection* connection, unsigned invokeId,
                         const unsigned char* objectId, const char* sourceName, const char* dest,
                         const char* message) {
  return on_connection(connection, 48, [&](MibConnection& c) {
    return send_response(c, invokeId, objectId, sourceName, dest, message);
  });
}

unsigned MIBResponse(MibConnection* connection, int /*timeout: nothing is waited for*/,
                     const unsigned char* objectId, const char* sourceName, const char* dest,
                     const char* message) {
  return on_connection(connection, 49, [&](MibConnection& c) {
    if (dest == nullptr || message == nullptr) return fail(MIBAPI_NO_RESPONSE_DEST, kModRequests, 50);
    std::uint32_t id = 0;
    // An identifier is reserved only to stamp the response and is released right after sending,
    // whether or not the send succeeded.
    if (const unsigned r = reserve_invoke(c, id); r != 0) return fail(r, kModRequests, 51);
    const unsigned r = send_response(c, id, objectId, sourceName, dest, message);
    clear_invoke(c, id);
    return r;
  });
}

unsigned MIBSendCmipRequest(MibConnection* connection, int operation, const char* argument,
                            const unsigned char* objectId, const char* sourceName, int destType,
                            const char* dest, unsigned* invokeId) {
  return on_connection(connection, 52, [&](MibConnection& c) {
    return send_cmip_request(c, operation, argument, objectId, sourceName, destType, dest, invokeId);
  });
}

unsigned MIBCmipRequest(MibConnection* connection, int timeout, int operation,
                        const char* argument, const unsigned char* objectId,
                        const char* sourceName, int destType, const char* dest,
                        MIBMessage** reply, char** textPart) {
  return on_connection(connection, 53, [&](MibConnection& c) {
    if (const unsigned r = check_outputs(reply, textPart); r != 0) return r;
    std::uint32_t id = 0;
    if (const unsigned r = send_cmip_request(c, operation, argument, objectId, sourceName, destType, dest, &id);
        r != 0) {
      return r;
    }
    return await_and_hand_out(c, timeout, id, {MIB_MSG_REQUEST, MIB_MSG_CMIP_RESPONSE}, reply, textPart);
  });
}

unsigned MIBSendCmipResponse(MibConnection* connection, unsigned invokeId, int linked,
                             int isError, int resultType, const char* argument,
                             const unsigned char* objectId, const char* sourceName,
                             const char* dest, unsigned* outInvokeId) {
  return on_connection(connection, 54, [&](MibConnection& c) {
    const unsigned r = send_cmip_response(c, invokeId, linked != 0, isError != 0, resultType, argument,
                                          objectId, sourceName, dest);
    // outInvokeId is optional and, on success, just repeats the caller's invokeId.
    if (r == 0 && outInvokeId != nullptr) *outInvokeId = invokeId;
    return r;
  });
}

unsigned MIBCmipResponse(MibConnection* connection, int timeout, unsigned invokeId, int linked,
                         int isError, int resultType, const char* argument,
                         const unsigned char* objectId, const char* sourceName,
                         const char* dest) {
  return on_connection(connection, 55, [&](MibConnection& c) {
    if (const unsigned r = send_cmip_response(c, invokeId, linked != 0, isError != 0, resultType, argument,
                                              objectId, sourceName, dest);
        r != 0) {
      return r;
    }
    // The wait matches the caller's invokeId, which this function did not reserve.
    return await_reply(c, Deadline(timeout, kWaitChunk), invokeId, {MIB_MSG_CMIP_RESPONSE}, nullptr, false);
  });
}

unsigned MIBSendServiceRequest(MibConnection* connection, unsigned* invokeId,
                               const unsigned char* objectId, const char* text) {
  return on_connection(connection, 56, [&](MibConnection& c) {
    return send_service_request(c, invokeId, objectId, text);
  });
}

unsigned MIBServiceRequest(MibConnection* connection, int timeout, const unsigned char* objectId,
                           const char* text, MIBMessage** reply, char** textPart) {
  return on_connection(connection, 57, [&](MibConnection& c) {
    if (const unsigned r = check_outputs(reply, textPart); r != 0) return r;
    std::uint32_t id = 0;
    // Accepts the same replies as a CMIP request, handed out through reply and textPart.
    if (const unsigned r = send_service_request(c, &id, objectId, text); r != 0) return r;
    return await_and_hand_out(c, timeout, id, {MIB_MSG_REQUEST, MIB_MSG_CMIP_RESPONSE}, reply, textPart);
  });
}

unsigned MIBSendModifyCreateHandlers(MibConnection* connection, unsigned* invokeId,
                                     const unsigned char* objectId, int action, int count,
                                     const char* const* names) {
  return on_connection(connection, 58, [&](MibConnection& c) {
    // Sent without waiting; the change is matched later by the returned invoke identifier.
    return send_modify_handlers(c, invokeId, objectId, action, count, names);
  });
}

}  // extern "C"
