// snmpattribute.h: SNMPAttributeValue, one SNMP variable as three owned texts.
//
// The record that SNMPMessage holds eight of and that OIDTree::FormatValue
// formats. It owns its three texts and releases them in CleanUp and in its
// destructor. A text its user sets is allocated with array new (as _strdup
// allocates) and released with array delete. The texts SNMPMessage stores
// share the record's own storage instead: a few dozen bytes inside the record,
// or one block for all three when they do not fit there.
// For the type "IP Address" the value is not text but the four address bytes
// in network order followed by a zero byte.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

class SNMPMessage;

class SNMPAttributeValue {
 public:
  SNMPAttributeValue() {}  // the inline storage is written before it is read
  ~SNMPAttributeValue();
  SNMPAttributeValue(const SNMPAttributeValue&) = delete;
  SNMPAttributeValue& operator=(const SNMPAttributeValue&) = delete;

  // Frees each non-null text and sets it to null.
  void CleanUp();

  char* name = nullptr;   // numeric object identifier, "1.3.6.1.2.1.1.1.0"
  char* value = nullptr;  // value text, or null (get and get-next variables)
  char* type = nullptr;   // type name of GetNumToSymTypeName's table, or null

 private:
  friend class SNMPMessage;
  using Text = std::optional<std::string_view>;

  // Replaces the texts by copies of these in the record's own storage, each
  // followed by a zero byte; the value zero-padded to at least valueBytes.
  // An absent text is stored as null.
  void Keep(const Text& nameText, const Text& valueText, size_t valueBytes, const Text& typeText);
  // Hands the texts over to target (emptied first) and leaves this empty.
  void MoveTo(SNMPAttributeValue& target);
  // Whether text points into the record's own storage.
  bool Owns(const char* text) const;
  // Frees text unless it is in the record's own storage; sets it to null.
  void Release(char*& text);

  static constexpr size_t kInlineBytes = 64;
  char inline_[kInlineBytes];
  std::unique_ptr<char[]> block_;
  size_t blockBytes_ = 0;
};
