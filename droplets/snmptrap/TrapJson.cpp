// Trap records as JSON (see TrapJson.h).
#include "TrapJson.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "oidtree.h"

namespace {

// The generic-trap text that TrapName treats as enterprise-specific; any other value is returned
// as the trap's name unchanged.
constexpr const char* kEnterpriseSpecific = "enterpriseSpecific";

// The value of the record's field name; null when it has none.
const std::string* FieldOf(const TrapRecord& record, const char* name) {
  for (const auto& [field, value] : record) {
    if (field == name) return &value;
  }
  return nullptr;
}

// Lets the tree write the symbolic form into a zero-filled buffer of kOidTextSize; the numeric
// text is the fallback.
std::string SymbolicOf(const OIDTree& tree, const std::string& numeric) {
  std::vector<char> symbolic(kOidTextSize, '\0');
  tree.NumToSymOID(numeric.c_str(), symbolic.data(), nullptr, 0, nullptr, nullptr);
  // An empty first character means the tree wrote nothing for this OID, so the numeric form is
  // returned unchanged.
  return symbolic[0] != '\0' ? symbolic.data() : numeric;
}

// Compact text; bytes that are not valid UTF-8 become U+FFFD, so the reply
// is always valid JSON.
std::string Dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string TrapName(const TrapRecord& record, const OIDTree& tree) {
  // Only v2c records carry snmpTrapOID, so its presence alone selects the v2c naming.
  if (const std::string* trapOid = FieldOf(record, "snmpTrapOID")) return SymbolicOf(tree, *trapOid);
  const std::string* generic = FieldOf(record, "generic-trap");
  if (generic == nullptr) return "";
  const std::string* enterprise = FieldOf(record, "enterprise");
  const std::string* specific = FieldOf(record, "specific-trap");
  // For example, "linkUp" is returned as is; an enterpriseSpecific record lacking enterprise or
  // specific-trap also gets just that word.
  if (*generic != kEnterpriseSpecific || enterprise == nullptr || specific == nullptr) return *generic;
  // For example, enterprise 1.3.6.1.4.1.8072.9 and specific 17 give 1.3.6.1.4.1.8072.9.0.17 to
  // translate.
  return SymbolicOf(tree, *enterprise + ".0." + *specific);
}

std::string TrapsJson(const std::vector<TrapRecord>& traps, const OIDTree& tree) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const TrapRecord& record : traps) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const auto& [name, value] : record) fields.push_back({{"name", name}, {"value", value}});
    // The version uses the same snmpTrapOID test as TrapName, so "2c" always goes with a
    // snmpTrapOID-based name.
    list.push_back({{"version", FieldOf(record, "snmpTrapOID") != nullptr ? "2c" : "1"},
                    {"trap", TrapName(record, tree)},
                    {"fields", std::move(fields)}});
  }
  return Dump(nlohmann::ordered_json{{"traps", std::move(list)}});
}

std::string ErrorJson(const std::string& error) { return Dump(nlohmann::ordered_json{{"error", error}}); }
