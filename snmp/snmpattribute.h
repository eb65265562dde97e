// snmpattribute.h: SNMPAttributeValue, one SNMP variable as three owned texts.
//
// The record that SNMPMessage holds eight of and that OIDTree::FormatValue
// formats. It owns its three texts, each allocated with array new (as
// _strdup allocates), and releases them in CleanUp and in its destructor.
// For the type "IP Address" the value is not text but the four address bytes
// in network order followed by a zero byte.
#pragma once

class SNMPAttributeValue {
 public:
  SNMPAttributeValue() = default;
  ~SNMPAttributeValue();
  SNMPAttributeValue(const SNMPAttributeValue&) = delete;
  SNMPAttributeValue& operator=(const SNMPAttributeValue&) = delete;

  // Frees each non-null text and sets it to null.
  void CleanUp();

  char* name = nullptr;   // numeric object identifier, "1.3.6.1.2.1.1.1.0"
  char* value = nullptr;  // value text, or null (get and get-next variables)
  char* type = nullptr;   // type name of GetNumToSymTypeName's table, or null
};
