// The type of a pxset value, as net-snmp's snmpset spells it (the letters
// "i", "u", "c", "t", "a", "o", "s", "x", "d" and "=") or as the proxy's set
// service names it ("Integer", "Gauge", "Counter", "TimeTicks", "IP Address",
// "Object Identifier", "String", "Arbitrary"), and the bytes a value of that
// type travels as.
//
// "x" and "d" are strings given as hexadecimal or decimal bytes; they travel
// as those bytes, which the proxy encodes as any string. The proxy carries
// values as NUL-terminated text, so a zero byte cannot be set. net-snmp's
// letters for types that SNMP version 1 does not have ("b", "n", "U", "I",
// "F", "D") are known, so that they are refused with a reason instead of
// being taken for a value.
#pragma once

#include <string>
#include <string_view>

struct SetType {
  enum class Encoding { kText, kHex, kDecimal };
  std::string name;  // the set service's type name; "" for "=": the proxy takes the MIB's type
  Encoding encoding = Encoding::kText;
};

// True when word is one of net-snmp's type letters (or "="), supported or not.
bool IsTypeLetter(std::string_view word);

// The type that word names: a letter of snmpset, or a type name of the set
// service in any case, with blanks, '+', '-' and '_' ignored ("IP Address",
// "ipaddress", "Object-Identifier"). Throws std::invalid_argument with the
// reason for anything else, unsupported letters included.
SetType ReadSetType(std::string_view word);

// The text that a value of type travels as: the value itself, or the bytes
// that its hexadecimal ("41 42", "4142", "0x4142") or decimal ("65.66",
// "65 66") form gives. Throws std::invalid_argument naming the value when it
// does not read as the type says, or gives a zero byte.
std::string EncodeSetValue(const SetType& type, const std::string& value);
