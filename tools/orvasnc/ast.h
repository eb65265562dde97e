// Syntax tree of ASN.1 modules as written, before any name is resolved.
// The parser (parser.cpp) builds it; the checker and the emitter (model.cpp,
// emitter.cpp) read it and never change it. Ownership is by value and
// unique_ptr down the tree, so a Module owns everything below it and node
// addresses stay stable once parsing is done (the emitter keys maps on them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diag.h"
#include "meta_layout.h"

namespace orvasnc {

struct Value;

// One item of a braced value: "iso", "org(3)", "6", "a" in "{ a, b }".
struct BraceItem {
  SourceLoc loc;
  std::string name;                  // empty for a bare number or reference
  std::shared_ptr<Value> number;     // Number or Ref; null for a bare name
};

// A value as written. `Ref` is a value reference, possibly "Module.name".
struct Value {
  enum class Form { Number, Bool, Null, CString, BString, HString, Ref, Braced, Min, Max };
  Form form = Form::Number;
  SourceLoc loc;
  int64_t number = 0;       // Number
  bool boolean = false;     // Bool
  std::string text;         // CString characters, BString/HString digits, Ref name
  std::string module;       // Ref: module of "Module.name", else empty
  std::vector<BraceItem> items;  // Braced
  bool commas = false;           // Braced: the items were separated by commas
};

struct Constraint;

// One alternative of a subtype constraint: a single value, a range
// "lo [<]..[<] hi" (bounds may be MIN and MAX) or "SIZE (constraint)".
struct ConstraintElem {
  enum class Kind { Single, Range, Size };
  Kind kind = Kind::Single;
  SourceLoc loc;
  Value value;                  // Single
  Value low, high;              // Range
  bool lowOpen = false, highOpen = false;
  std::shared_ptr<Constraint> size;  // Size
};

struct Constraint {
  SourceLoc loc;
  std::vector<ConstraintElem> alternatives;  // joined by "|"
};

struct NamedNumber {
  SourceLoc loc;
  std::string name;
  Value value;  // Number or Ref
};

// Numbered as the tag records of the metadata store the class.
enum class TagClass {
  Context = TAG_CONTEXT,
  Universal = TAG_UNIVERSAL,
  Application = TAG_APPLICATION,
  Private = TAG_PRIVATE,
};
enum class TagMode { Default, Implicit, Explicit };

struct Type;

struct Component {
  enum class Presence { Mandatory, Optional, Default };
  SourceLoc loc;
  std::string name;  // empty when the component has no identifier
  std::unique_ptr<Type> type;
  Presence presence = Presence::Mandatory;
  std::optional<Value> defaultValue;
};

struct Type {
  enum class Kind {
    Boolean, Integer, BitString, OctetString, Null, ObjectId, Real, Enumerated,
    CharString, Sequence, Set, SequenceOf, SetOf, Choice, Any, AnyDefinedBy,
    Tagged, Reference, Selection,
  };
  Kind kind = Kind::Null;
  SourceLoc loc;

  std::string keyword;        // CharString: the name as written ("PrintableString")
  int universal = 0;          // CharString: universal type number
  std::vector<NamedNumber> named;     // Integer, BitString, Enumerated
  std::vector<Component> components;  // Sequence, Set, Choice

  std::unique_ptr<Type> inner;  // Tagged, SequenceOf, SetOf, Selection (the CHOICE)
  TagClass tagClass = TagClass::Context;
  int64_t tagNumber = 0;
  TagMode tagMode = TagMode::Default;

  std::string refModule;  // Reference: "Module" of "Module.Type", else empty
  std::string refName;    // Reference: type name
  std::string selected;   // Selection: the alternative's identifier

  std::string definedBy;                     // AnyDefinedBy: the selecting member
  std::string tableModule, tableName;        // AnyDefinedBy: RESOLVED BY table

  std::optional<Constraint> constraint;  // "( ... )" after the type
  std::optional<Constraint> sizeOf;      // SEQUENCE SIZE (...) OF / SET SIZE (...) OF
};

// Key of a resolution table entry: a value, or "name(number)".
struct TableEntry {
  SourceLoc loc;
  std::string keyName;  // set for the "name(number)" form
  Value key;
  std::string typeModule;  // "Module" of "Module.Type", else empty
  std::string typeName;
};

struct TypeAssignment {
  std::string name;
  SourceLoc loc;
  std::unique_ptr<Type> type;
};

struct ValueAssignment {
  std::string name;
  SourceLoc loc;
  std::unique_ptr<Type> type;
  Value value;
};

struct TableAssignment {
  std::string name;
  SourceLoc loc;
  std::vector<TableEntry> entries;
};

using Assignment = std::variant<TypeAssignment, ValueAssignment, TableAssignment>;

struct Symbol {
  std::string name;
  SourceLoc loc;
};

struct ImportGroup {
  std::vector<Symbol> symbols;
  std::string module;
  SourceLoc loc;
};

struct Module {
  std::string name;
  SourceLoc loc;
  bool implicitTags = false;
  std::optional<std::vector<Symbol>> exports;  // absent: everything is exported
  std::vector<ImportGroup> imports;
  std::vector<Assignment> assignments;
};

// Name and position shared by the three assignment kinds.
const std::string& assignmentName(const Assignment& a);
const SourceLoc& assignmentLoc(const Assignment& a);

}  // namespace orvasnc
