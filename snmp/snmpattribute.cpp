// snmpattribute.cpp: release of the texts an SNMPAttributeValue owns.
//
// The texts are allocated with array new by whoever fills the record, so
// they are released with array delete here; null texts are left alone.
#include "snmpattribute.h"

namespace {

void FreeText(char*& text) {
  delete[] text;
  text = nullptr;
}

}  // namespace

SNMPAttributeValue::~SNMPAttributeValue() { CleanUp(); }

void SNMPAttributeValue::CleanUp() {
  FreeText(name);
  FreeText(value);
  FreeText(type);
}
