// BatchRequest: what a batch URL carries, read the way the batch droplets
// read it.
//
// A variable request's sub-path is the agent host, a "/" and fields
// "name=value" joined by "&" (URL-decoded as a whole first, so an escaped "&"
// inside a value splits it: the client never escapes one that matters). The
// scan ends at the first field without "=" or with an empty name. The line
// services (trap commands, OID map, attribute information) take their input
// from the query, or from the sub-path when the query is empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One "name=value" field of a request.
struct BatchField {
  std::string name;
  std::string value;
};

// The agent host and the fields of a variable request.
struct BatchRequest {
  std::string host;
  std::vector<BatchField> fields;
};

// How to reach the agent: "community" (default "public"), "responseTimeout"
// in seconds (default 10; values of 0 or less are ignored) and "agentPort"
// (default 161).
struct AgentParameters {
  std::string community = "public";
  int timeout = 10;
  int port = 161;
};

// URL-decodes text as the proxy does (Proxy::HTML2PlainString: "%XX"
// escapes, "+" as a blank). Null gives "".
std::string DecodeUrlText(const char* text);

// Decodes subPath and splits it: the host is the text before the first "/"
// found from the second character on (the whole text when there is none),
// the fields follow that "/".
BatchRequest ParseBatchSubPath(const char* subPath);

// Splits "a=1&b=2" into fields with the scan rule above (no decoding).
std::vector<BatchField> SplitFields(std::string_view text);

// Applies a "community", "responseTimeout" or "agentPort" field to
// parameters; false (nothing changed) for any other name.
bool ApplyAgentField(const BatchField& field, AgentParameters& parameters);

// The decimal number at the start of text (optional sign), kept in the int
// range; nullopt when text does not start with one.
std::optional<int> LeadingInt(const std::string& text);

// text as a whole number from least to most: decimal digits only, no sign,
// nothing after them; nullopt for anything else.
std::optional<int> WholeNumber(const std::string& text, int least, int most);

// True for the fields that choose how SNMP is spoken ("version",
// "nonRepeaters", "maxRepetitions"): they never name an object.
bool IsProtocolField(const std::string& name);

// The decoded input of a line service: query when it is not empty, else
// subPath.
std::string LineServiceInput(const char* subPath, const char* query);

// The object a line service is asked about: the input as a whole, or, when
// it holds fields ("name=sysDescr"), the value of the first field.
std::string LineServiceObject(const char* subPath, const char* query);

// True when an object identifier is given in numeric form (it begins with a
// digit); otherwise it is a symbolic name.
bool IsNumericOid(const std::string& name);

// An object identifier as users type it after net-snmp's habits, in the
// form the OID tree reads: a module prefix is dropped
// ("SNMPv2-MIB::sysDescr.0" gives "sysDescr.0") and so is a "." in front
// of a numeric identifier (".1.3.6.1" gives "1.3.6.1"). Other text stays as
// it is.
std::string OidAsTreeReadsIt(const std::string& typed);

// The value of the field called name among fields, or nullopt.
std::optional<std::string> FieldValue(const std::vector<BatchField>& fields, const std::string& name);
