// The ASN.1 toolkit for tests: value notation texts to BER and back, with the
// syntax of the runtime directory (snmp.dat and qlerrors.txt), the same the
// proxy uses. A test builds the messages a peer sends from readable texts
// ("(version 0, community 7075626C6963, data (get-response ...))") and reads
// what it received the same way.
//
// The toolkit is not re-entrant: every call here takes one lock, so a fake
// agent's thread and the test's own thread may both use these functions. A
// test that calls the toolkit directly as well does so from one thread.
#pragma once

#include <string>

namespace testkit {

// Loads qlerrors.txt and snmp.dat of the runtime directory into the toolkit
// (once per program); false when either does not load.
bool LoadSnmpSyntax();

// The BER of a value notation text of module.type (by default an SNMPv1
// message); "" when the toolkit refuses the text.
std::string TextToBer(const std::string& text, const char* module = "RFC1157-SNMP", const char* type = "MessageV1");
// The value notation text of BER of module.type as the toolkit prints it;
// "" when it does not decode.
std::string BerToText(const std::string& ber, const char* module = "RFC1157-SNMP", const char* type = "MessageV1");

}  // namespace testkit
