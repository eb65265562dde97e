/*
 * Sending the MIB API's requests and responses, shared by the public MIBSend* and
 * waiting functions, the receive path (which answers some CMIP errors itself) and
 * the default handler.  Each function checks its arguments, then reserves an invoke
 * identifier where the message needs a new one, and releases it again when sending
 * fails.  The caller has checked the connection.
 */
#ifndef PARLANE_MIBAPI_REQUESTS_H
#define PARLANE_MIBAPI_REQUESTS_H

#include <cstdint>
#include <string>

#include "connection.h"

namespace parlane::mibapi {

// Argument of the processing-failure error that answers what the application does
// not handle ("%d": the reason).
std::string processing_failure_argument(unsigned reason);
// The same without a distinguished name (a create that names only the superior).
std::string processing_failure_superior_argument(unsigned reason);

unsigned send_delete_registration(MibConnection& c, std::uint32_t& id,
                                  const unsigned char* objectId, const char* dn);
unsigned send_response(MibConnection& c, std::uint32_t invoke, const unsigned char* objectId,
                       const char* source, const char* dest, const char* message);
unsigned send_cmip_response(MibConnection& c, std::uint32_t invoke, bool linked, bool isError,
                            int resultType, const char* argument,
                            const unsigned char* objectId, const char* source,
                            const char* dest);

}  // namespace parlane::mibapi

#endif
