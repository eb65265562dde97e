// PageSteps: the steps every MIB browser page takes before it lists
// anything: the HTTP header, borrowing the tree and an endpoint, reading the
// query, finding the agent, and translating the page's object identifier;
// and the display value of one variable.
#pragma once

#include <optional>
#include <string>

#include "AgentSession.h"
#include "PageOutput.h"
#include "PageQuery.h"

namespace snmppages {

// Sends the HTTP header, borrows from the SNMP core droplet, reads the query
// and resolves its host. True when the page can go on; false when it has
// ended with the "not enough resources", the unsupported-version or the
// unknown-host block.
bool BeginPage(PageWriter& out, AgentSession& session, PageQuery& query, const char* rawQuery);

// The page's object identifier in both forms.
struct PageOid {
  int result = 0;                 // translation result; 0 or less: unknown
  std::string numeric;            // "1.3.6.1.2.1.1"
  std::string symbolic;           // "system"
  OidNode* node = nullptr;        // the leaf reached, or the interior node
  const char* description = nullptr;  // the leaf's description, or null
};

// Translates a sub-path (its URL part, see UrlPart): one beginning with a letter is symbolic
// (SymToNumOID, then NumToSymOID for its names), any other numeric
// (NumToSymOID).
PageOid TranslatePageOid(const OIDTree& tree, const char* subPath);

// The symbolic name of a numeric identifier (the identifier itself when the
// tree has no name for it); table (if given) receives the name of the table
// the variable belongs to, node (if given) its leaf.
std::string SymbolicName(const OIDTree& tree, const std::string& numeric, std::string* table = nullptr,
                         OidNode** node = nullptr);
// The numeric identifier of a symbolic name; empty when it is unknown.
std::string NumericName(const OIDTree& tree, const std::string& symbolic);

// The bytes of variable (a variable message holds) when the pages show and
// set it from its bytes: an octet string, except a bit string (node's
// syntax), whose value text is its bits. nullopt for any other variable.
std::optional<std::string> PageOctets(const SNMPMessage& message, const SNMPAttributeValue& variable,
                                      const OidNode* node);

// The plain display text of variable, a variable message holds
// (OIDTree::FormatValue without HTML; the PageOctets of a string as text when
// ShowsAsText, else in hexadecimal); with withType the type name comes first
// and the value is cut short. *typeName (if given) receives the type name
// FormatValue reports. A version 2c exception ("noSuchInstance") is its word
// alone, with or without the type.
std::string DisplayValue(const OIDTree& tree, const SNMPMessage& message, SNMPAttributeValue& variable,
                         OidNode* node, bool withType, std::string* typeName = nullptr);

}  // namespace snmppages
