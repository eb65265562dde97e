// fuzz_page.cpp: droplet "/FUZZ/Page" of the HTTP request fuzz target.
//
// Its URL handler answers like a page droplet, from what the request carried:
// the response header of the content type the first character of the query
// names ('0' to '3'; anything else is text/html), the sub-path shown as HTML
// text, the query decoded as form text, and whether the client has gone.
#include <cstring>
#include <string>
#include <vector>

#include "DropletApi.h"
#include "Proxy.h"

namespace {

void Serve(int socket, char* subPath, char* query, int /*port*/) {
  Proxy* proxy = GetProxy();
  const char* sub = subPath != nullptr ? subPath : "";
  const char* q = query != nullptr ? query : "";
  int type = q[0] >= '0' && q[0] <= '3' ? q[0] - '0' : 0;
  proxy->SendHTTPResponseHeader(socket, static_cast<MIME_Types>(type));
  std::vector<char> shown(6 * std::strlen(sub) + 1, '\0');
  Proxy::Plain2HTMLDisplayString(sub, shown.data());
  std::vector<char> decoded(std::strlen(q) + 1, '\0');
  int fields = Proxy::HTML2PlainString(q, decoded.data());
  std::string body = std::string("<P>") + shown.data() + "</P><P>" + decoded.data() + "</P>" +
                     std::to_string(fields) + (Proxy::HasPeerDisconnected(socket) != 0 ? " gone" : " here");
  proxy->SendString(socket, body.c_str());
}

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "/FUZZ/Page", "Empty Field", nullptr, nullptr, Serve, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
