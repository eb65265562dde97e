// Reading batch URLs (see BatchRequest.h). Pure text work with no proxy
// state, so that the rules are tested on their own.
#include "BatchRequest.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Proxy.h"

std::string DecodeUrlText(const char* text) {
  if (text == nullptr) return "";
  // Decoding never makes a text longer: it is written in place of the
  // string's own bytes, and the text ends at the first NUL written.
  std::string out(std::strlen(text), '\0');
  Proxy::HTML2PlainString(text, out.data());
  // The decoder writes its own terminating NUL, so the string is cut back to it; "a%20b" fills 3
  // of the 5 bytes with "a b" and the size drops to 3.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::vector<BatchField> SplitFields(std::string_view text) {
  std::vector<BatchField> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(start, end - start);
    const size_t equals = field.find('=');
    // A field without "=" or with an empty name ends the scan, and no later field is read:
    // "a=1&&b=2" and "a=1&=x&b=2" both give only a=1.
    if (equals == std::string_view::npos || equals == 0) break;
    // Only the first "=" splits, so "a=b=c" gives the value "b=c"; "a=" gives an empty value.
    fields.push_back({std::string(field.substr(0, equals)), std::string(field.substr(equals + 1))});
    start = end + 1;
  }
  return fields;
}

BatchRequest ParseBatchSubPath(const char* subPath) {
  const std::string decoded = DecodeUrlText(subPath);
  BatchRequest request;
  // The search starts at the second character, so a leading "/" stays in the host: "/h/x=1" gives
  // host "/h", and "agent" alone is all host with no fields.
  const size_t slash = decoded.empty() ? std::string::npos : decoded.find('/', 1);
  if (slash == std::string::npos) {
    request.host = decoded;
    return request;
  }
  request.host = decoded.substr(0, slash);
  request.fields = SplitFields(std::string_view(decoded).substr(slash + 1));
  return request;
}

std::optional<int> LeadingInt(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno only on overflow, so a stale ERANGE from an earlier call must not be read as
  // one.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin) return std::nullopt;
  // A long wider than int can hold "99999999999" without ERANGE, so both the range test and the
  // ERANGE test clamp, giving INT_MAX; "12abc" gives 12.
  if (value > INT_MAX || (errno == ERANGE && value > 0)) return INT_MAX;
  if (value < INT_MIN || (errno == ERANGE && value < 0)) return INT_MIN;
  return static_cast<int>(value);
}

std::optional<int> WholeNumber(const std::string& text, int least, int most) {
  // Ten digits hold every int; more cannot be in range.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // At most ten digits, so a long long holds even 9999999999 before the range test.
    value = value * 10 + (c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return static_cast<int>(value);
}

bool IsProtocolField(const std::string& name) {
  return name == "version" || name == "nonRepeaters" || name == "maxRepetitions";
}

bool ApplyAgentField(const BatchField& field, AgentParameters& parameters) {
  if (field.name == "community") {
    parameters.community = field.value;
    return true;
  }
  if (field.name == "responseTimeout") {
    // Text that is not a positive number ("-5", "abc") leaves the timeout as it was, yet the field
    // still counts as handled.
    const int seconds = LeadingInt(field.value).value_or(0);
    if (seconds > 0) parameters.timeout = seconds;
    return true;
  }
  if (field.name == "agentPort") {
    // Unlike the timeout, any result is stored, 0 when no number leads.
    parameters.port = LeadingInt(field.value).value_or(0);
    return true;
  }
  return false;
}

std::string LineServiceInput(const char* subPath, const char* query) {
  if (query != nullptr && *query != '\0') return DecodeUrlText(query);
  return DecodeUrlText(subPath);
}

std::string LineServiceObject(const char* subPath, const char* query) {
  const std::string input = LineServiceInput(subPath, query);
  if (input.find('=') == std::string::npos) return input;
  const std::vector<BatchField> fields = SplitFields(input);
  // "=sysDescr" gives an empty object, because SplitFields stops at the empty name.
  return fields.empty() ? "" : fields.front().value;
}

// Only the first character decides, so "1abc" counts as numeric.
bool IsNumericOid(const std::string& name) { return !name.empty() && name[0] >= '0' && name[0] <= '9'; }

std::string OidAsTreeReadsIt(const std::string& typed) {
  constexpr std::string_view kModuleSeparator = "::";
  const size_t module = typed.find(kModuleSeparator);
  std::string name = module == std::string::npos ? typed : typed.substr(module + kModuleSeparator.size());
  // The size check keeps a lone "." as it is; ".sysDescr" also stays, because only a digit after
  // the dot counts.
  if (name.size() > 1 && name[0] == '.' && IsNumericOid(name.substr(1))) name.erase(0, 1);
  return name;
}

std::optional<std::string> FieldValue(const std::vector<BatchField>& fields, const std::string& name) {
  for (const BatchField& field : fields) {
    // When a name repeats, the first field wins.
    if (field.name == name) return field.value;
  }
  return std::nullopt;
}
