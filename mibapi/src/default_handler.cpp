/*
 * MIBDefaultHandler: the answer to a message the application does not handle.
 * Unsolicited replies map to fixed codes; CMIP invokes that expect an answer get a
 * processing-failure error for each object identifier, so the MIB is never left
 * waiting for an application that does not implement an operation.
 */
#include <cstring>
#include <string>

#include "connection.h"
#include "mibsupport.h"
#include "requests.h"

namespace parlane::mibapi {
namespace {

constexpr unsigned kNotHandled = 8;  // also the reason in the processing failure
constexpr long kCreate = 8;
constexpr long kDelete = 9;
constexpr long kLastOperation = 10;
constexpr const char* kDeleteResponse = "MIB.DeleteResponse(1, (10, ()))";

struct Request {
  MibConnection& c;
  const MessageView& v;
  const char* source;
};

// A processing-failure error for each object identifier (one without any when the
// message has none).  The first failure to send ends it and is returned: a message
// that names millions of identifiers must not keep the caller sending into a
// transport that has already refused.
unsigned answer_failure(const Request& q, const std::string& argument) {
  const std::size_t n = q.v.count > 0 ? q.v.count : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* oid = q.v.count > 0 ? q.v.oid(i, q.c.idLength) : nullptr;
    const unsigned r = send_cmip_response(q.c, q.v.invoke, false, true, kProcessingFailure,
                                          argument.c_str(), oid, nullptr, q.source);
    if (r != MIBAPI_OK) return r;
  }
  return MIBAPI_OK;
}

std::optional<std::string> value_of(const char* text, const char* label) {
  const char* v = nullptr;
  int n = 0;
  if (MIBFindValue(text, -1, label, &v, &n) != 0) return std::nullopt;
  return std::string(v, static_cast<std::size_t>(n));
}

// A create the application does not implement: the registration the MIB made for
// the new instance goes, and the create fails.
unsigned answer_create(const Request& q, const char* text) {
  if (const auto instance = value_of(text, "managedObjectInstance")) {
    std::uint32_t id = 0;
    send_delete_registration(q.c, id, nullptr, instance->c_str());
    return answer_failure(q, processing_failure_argument(kNotHandled));
  }
  if (value_of(text, "superiorManagedObjectInstance")) {
    return answer_failure(q, processing_failure_superior_argument(kNotHandled));
  }
  return answer_failure(q, processing_failure_argument(kNotHandled));
}

unsigned answer_cmip(const Request& q, const char* text) {
  if (text == nullptr) return fail(MIBAPI_NO_TEXT, kModReceive, 20);
  const auto op = operation_value(text);
  if (!op) return kNotHandled;
  if (*op == kCreate) return answer_create(q, text);
  if (*op == kDelete) {
    const unsigned char* oid = q.v.count > 0 ? q.v.oids : nullptr;
    return send_response(q.c, q.v.invoke, oid, nullptr, q.source, kDeleteResponse);
  }
  const bool confirmed = *op == 1 || *op == 3 || *op == 5 || *op == 7;
  if (confirmed || *op > kLastOperation) return answer_failure(q, processing_failure_argument(kNotHandled));
  return MIBAPI_OK;
}

unsigned answer_request(const Request& q, const char* module, const char* operation, const char* text) {
  if (q.v.response != 0) return MIBAPI_OK;  // a response needs no answer
  if (module == nullptr) return fail(MIBAPI_DH_NO_MODULE, kModReceive, 21);
  if (operation == nullptr || operation == module) return fail(MIBAPI_DH_NO_OPERATION, kModReceive, 22);
  if (std::strcmp(module, cmip_mod_str) == 0) return answer_cmip(q, text);
  if (std::strcmp(operation, "Delete") == 0) return answer_failure(q, processing_failure_argument(kNotHandled));
  return kNotHandled;
}

unsigned handle(MibConnection& c, const MIBMessage* message, const char* source, const char* module,
                const char* operation, const char* text) {
  const auto v = view_message(message, c.idLength);
  if (!v) return fail(MIBAPI_TOO_SHORT, kModReceive, 23);
  switch (v->type) {
    case MIB_MSG_REQUEST:
      return answer_request(Request{c, *v, source}, module, operation, text);
    case MIB_MSG_CMIP_RESPONSE:
      return MIBAPI_OK;
    case MIB_MSG_ERROR:
      return error_result(*v);
    case MIB_MSG_REG_DELETED:
      return MIBAPI_REGISTRATION_DELETED;
    case MIB_MSG_DISCONNECT:
      return MIBAPI_DISCONNECTED;
    case MIB_MSG_CONNECT_CONFIRM:
      return MIBAPI_CONFIRM_RECEIVED;
    default:  // 1, 10, 12..15, 127 and anything unknown
      return kNotHandled;
  }
}

}  // namespace
}  // namespace parlane::mibapi

using namespace parlane::mibapi;

extern "C" unsigned MIBDefaultHandler(MibConnection* connection, const MIBMessage* message,
                                      const char* sourceName, const char* module,
                                      const char* operation, const char* text) {
  MibConnection* c = live_connection(connection);
  if (c == nullptr) return fail(MIBAPI_BAD_CONNECTION, kModReceive, 24);
  if (message == nullptr) return fail(MIBAPI_DH_NO_MESSAGE, kModReceive, 25);
  return guarded([&] { return handle(*c, message, sourceName, module, operation, text); });
}
