// PageSteps: the common start of the pages and the tree look-ups they share.
// The tree's text outputs are fixed buffers of kOidTextSize bytes; every
// call here gives them one and copies the result into a string.
#include "PageSteps.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "OctetText.h"
#include "ProxyUtils.h"

namespace snmppages {

// Order matters. The HTTP header goes first, so every error block lands in a page. The query is
// parsed only after Acquire succeeds, so when Acquire fails the query keeps what the caller
// passed. Each false return comes after an error block that closes the body.
bool BeginPage(PageWriter& out, AgentSession& session, PageQuery& query, const char* rawQuery) {
  out.SendHtmlResponseHeader();
  if (!session.Acquire()) {
    SendErrorBlock(out, PageError::kNoResources);
    return false;
  }
  query = ParsePageQuery(rawQuery, LocalHostName());
  // The version is checked before the host is resolved, so an unknown version is reported even for
  // an unknown host.
  if (query.unsupportedVersion) {
    SendErrorBlock(out, PageError::kUnsupportedVersion, *query.unsupportedVersion);
    return false;
  }
  std::string address;
  if (!ResolveAgentAddress(query.host, address)) {
    SendErrorBlock(out, PageError::kUnknownHost, query.host);
    return false;
  }
  session.SetAgent(address, query.community, query.timeout, query.version);
  return true;
}

PageOid TranslatePageOid(const OIDTree& tree, const char* subPath) {
  PageOid oid;
  const std::string path = UrlPart(subPath);
  std::vector<char> buffer(kOidTextSize, '\0');
  // A path that begins with a letter is symbolic and is first turned into its numeric form.
  // Anything else, including the empty path, is taken as numeric as given.
  if (!path.empty() && std::isalpha(static_cast<unsigned char>(path[0]))) {
    oid.result = tree.SymToNumOID(path.c_str(), buffer.data(), &oid.node);
    oid.numeric = buffer.data();
    // A result of 0 or below returns with numeric holding whatever the tree wrote, and with no
    // symbolic name or description.
    if (oid.result <= 0) return oid;
    char* description = nullptr;
    OidNode* leaf = nullptr;
    tree.NumToSymOID(oid.numeric.c_str(), buffer.data(), nullptr, 0, &description, &leaf);
    oid.symbolic = buffer.data();
    oid.description = description;
    // When the tree gives a node for the numeric form, it replaces the node from the symbolic
    // look-up.
    if (leaf != nullptr) oid.node = leaf;
    return oid;
  }
  char* description = nullptr;
  oid.result = tree.NumToSymOID(path.c_str(), buffer.data(), nullptr, 0, &description, &oid.node);
  oid.symbolic = buffer.data();
  oid.numeric = path;
  oid.description = description;
  return oid;
}

std::string SymbolicName(const OIDTree& tree, const std::string& numeric, std::string* table, OidNode** node) {
  std::vector<char> buffer(kOidTextSize, '\0');
  char* tableName = nullptr;
  tree.NumToSymOID(numeric.c_str(), buffer.data(), &tableName, 0, nullptr, node);
  if (table != nullptr) *table = tableName != nullptr ? tableName : "";
  // An empty result from the tree falls back to the numeric text, so a name is always shown.
  return buffer[0] != '\0' ? std::string(buffer.data()) : numeric;
}

std::string NumericName(const OIDTree& tree, const std::string& symbolic) {
  // A leading digit means the text is already numeric, and it is returned unchanged. A symbol the
  // tree does not know gives the empty text.
  if (!symbolic.empty() && std::isdigit(static_cast<unsigned char>(symbolic[0]))) return symbolic;
  std::vector<char> buffer(kOidTextSize, '\0');
  if (tree.SymToNumOID(symbolic.c_str(), buffer.data(), nullptr) <= 0) return {};
  return buffer.data();
}

std::optional<std::string> PageOctets(const SNMPMessage& message, const SNMPAttributeValue& variable,
                                      const OidNode* node) {
  // Only a named String value has its bytes used. An object of BitString syntax is left to the
  // tree's own formatting.
  if (variable.name == nullptr || variable.type == nullptr || std::strcmp(variable.type, "String") != 0)
    return std::nullopt;
  if (node != nullptr && node->GetType() == kSyntaxBitString) return std::nullopt;
  return message.GetOctets(variable.name);
}

std::string DisplayValue(const OIDTree& tree, const SNMPMessage& message, SNMPAttributeValue& variable,
                         OidNode* node, bool withType, std::string* typeName) {
  if (SNMPMessage::IsException(variable)) {
    // Its type and value are the one word.
    const std::string word = variable.type != nullptr ? variable.type : "";
    if (typeName != nullptr) *typeName = word;
    return word;
  }
  // A string is formatted from a copy of the variable whose value is the
  // text of its bytes.
  SNMPAttributeValue fromBytes;
  SNMPAttributeValue* shown = &variable;
  if (const std::optional<std::string> octets = PageOctets(message, variable, node)) {
    fromBytes.name = _strdup(variable.name);
    fromBytes.type = _strdup(variable.type);
    // Bytes that ShowsAsText accepts are shown as they are, and other bytes as upper-case
    // hexadecimal; for example, bytes 0x01 0xFF become "01FF".
    fromBytes.value = _strdup((ShowsAsText(*octets) ? *octets : HexOfBytes(*octets)).c_str());
    shown = &fromBytes;
  }
  std::vector<char> buffer(kOidTextSize, '\0');
  // withType is passed to the tree as 1 or 0. The type name the tree returns goes to typeName, or
  // the empty text when the tree returns null.
  char* type = tree.FormatValue(shown, buffer.data(), buffer.size(), nullptr, withType ? 1 : 0, 0, node);
  if (typeName != nullptr) *typeName = type != nullptr ? type : "";
  return buffer.data();
}

}  // namespace snmppages
