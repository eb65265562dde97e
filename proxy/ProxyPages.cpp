// The two ready-made error pages droplets send after their own response
// header: "connection refused" (the agent or infrastructure did not answer)
// and "invalid request" (missing or invalid form data).
//
// Each page is a fixed list of pieces sent in order with Proxy::SendString; a
// client that has gone makes the remaining sends fail quietly.
#include "Proxy.h"

namespace {

const char kProblemLine[] =
    "<b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/SmilingBomb.gif> Problem: </b>  <ul>\n";
const char kPageEnd[] = "</ul></H4><hr>\n</BODY>\n";

const char* const kConnectionRefusedPage[] = {
    "<TITLE>Communication Problem </TITLE>\n<BODY>\n",
    "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif>\nCommunication problem: <i> connection "
    "refused</i>",
    "</H2><hr><br><H4>\n",
    kProblemLine,
    "<li> The communication infrastructure did not respond in time.\n </ul> <p>",
    "<br><b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Remember.gif> Solutions: </b> <ul>\n",
    "<li> Check that communication infrastructure is up and running.\n",
    "<li> Make sure that you're connected to the right communication infrastructure.<br>\n You can check this my "
    "running the DISCOVERY once more.\n",
    kPageEnd,
};

const char* const kInvalidDataPage[] = {
    "<TITLE>Invalid Request</TITLE>\n<BODY>\n",
    "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif>\nInvalid Request: <i> missing or invalid "
    "data</i>",
    "</H2><hr><br><H4>\n",
    kProblemLine,
    "<li> The received data are either invalid or incomplete.\n </ul> <p>",
    "<br><b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Remember.gif> Solution: </b> <ul>\n",
    "<li> Make sure that you've requested the correct URL.\n",
    kPageEnd,
};

}  // namespace

void Proxy::PrintConnectionRefusedError(int socket) {
  for (const char* piece : kConnectionRefusedPage) SendString(socket, piece);
}

void Proxy::PrintInvalidDataError(int socket) {
  for (const char* piece : kInvalidDataPage) SendString(socket, piece);
}
