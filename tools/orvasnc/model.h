// Semantic view over all modules of one compilation: symbol look-up across
// imports (including symbols re-exported through an import), base types,
// value evaluation (numbers, booleans, strings, object identifiers) and the
// checks that refuse modules the toolkit could not use at run time
// (undefined names, clashing tags, IMPLICIT on CHOICE or ANY, ANY DEFINED BY
// without a usable member or table). Modules imported but not among the
// sources stay unresolved here; the run time resolves them when it loads
// several metadata files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ast.h"

namespace orvasnc {

// A value reduced to what a metatable value record can hold.
struct Evaluated {
  enum class Kind { Integer, Boolean, Null, Octets, Bits, Oid, Chars };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  bool boolean = false;
  std::vector<uint8_t> octets;  // Octets; Oid: the BER contents octets
  std::vector<uint64_t> arcs;   // Oid: the components
  std::string bits;             // Bits: "0"/"1" characters, first bit first
  std::string chars;            // Chars
};

struct Tag {
  TagClass cls;
  int64_t number;
};

// The outermost tags a type can start with. `any` for an untagged ANY;
// `unknown` when a type lies in a module that is not among the sources.
struct TagSet {
  bool unknown = false;
  bool any = false;
  std::vector<Tag> tags;
};

class Program {
 public:
  // Indexes the modules and refuses duplicate module names and duplicate
  // definitions within a module.
  explicit Program(const std::vector<Module>& modules);

  // Runs every check on every module; throws CompileError at the first fault.
  void check() const;

  const std::vector<Module>& modules() const { return modules_; }
  const Module* findModule(const std::string& name) const;

  struct Found {
    enum class Status { Ok, NotFound, Unavailable };
    Status status = Status::NotFound;
    const Module* module = nullptr;
    const Assignment* def = nullptr;
    std::string missingModule;  // Unavailable: the module not among the sources
  };
  // Finds `name` as seen from module `m` (qualified by `qualifier` when not
  // empty): a local definition, or through the imports of `m`, following
  // imports of the imported module in turn.
  Found lookup(const Module& m, const std::string& name, const std::string& qualifier = "") const;

  // Module from which `m` imports `name`, or empty.
  std::string importSource(const Module& m, const std::string& name) const;

  struct TypeAt {
    const Type* type = nullptr;  // null when the type lies outside the sources
    const Module* module = nullptr;
  };
  // Follows references (and selections) but stops at tags.
  TypeAt followReferences(const Type& t, const Module& m) const;
  // Follows references, selections and tags down to the built-in type.
  TypeAt resolveBase(const Type& t, const Module& m) const;

  // True when a tag record for `tagged` is implicit (kind 0), false for
  // explicit (kind 1). IMPLICIT written on a CHOICE or ANY is an error; in a
  // module with IMPLICIT TAGS such a tag silently stays explicit.
  bool tagIsImplicit(const Type& tagged, const Module& m) const;

  // Evaluates `v` as a value of `type` (nullptr or unresolvable: judged by
  // the form of the value alone). Throws CompileError with the value's
  // position when it does not fit.
  Evaluated evaluate(const Value& v, const Type* type, const Module& m) const;

  TagSet tagsOf(const Type& t, const Module& m) const;

  // The key of a resolution table entry: Integer or Oid.
  Evaluated tableKey(const TableEntry& e, const Module& m) const;

 private:
  struct ModuleIndex {
    std::map<std::string, const Assignment*> defs;
  };

  Found lookupDepth(const Module& m, const std::string& name, const std::string& qualifier, int depth) const;
  TypeAt follow(const Type& t, const Module& m, bool throughTags, int depth) const;
  TagSet tagsOfDepth(const Type& t, const Module& m, int depth) const;
  Evaluated evaluateRef(const Value& v, const Module& m) const;
  Evaluated evaluateByForm(const Value& v, const Module& m) const;
  Evaluated evaluateOid(const Value& v, const Module& m) const;
  Evaluated evaluateBits(const Value& v, const Type* base) const;
  // `base` (in `baseModule`) supplies named numbers; references are looked
  // up from `m`, where the value is written.
  int64_t evaluateInteger(const Value& v, const Type* base, const Module* baseModule, const Module& m) const;

  void checkModule(const Module& m) const;
  void checkImportsExports(const Module& m) const;
  void checkType(const Type& t, const Module& m, const Type* enclosing) const;
  void checkComponents(const Type& t, const Module& m) const;
  void checkTagClashes(const Type& t, const Module& m) const;
  void checkNamedNumbers(const Type& t, const Module& m) const;
  void checkAnyDefinedBy(const Type& t, const Module& m, const Type* enclosing) const;
  void checkSelection(const Type& t, const Module& m) const;
  void checkReference(const Type& t, const Module& m) const;
  void checkTable(const TableAssignment& a, const Module& m) const;

  const std::vector<Module>& modules_;
  std::map<std::string, const Module*> byName_;
  std::map<const Module*, ModuleIndex> index_;
  mutable std::set<const ValueAssignment*> evaluating_;  // values being evaluated: cycle guard
};

// Name a type carries when its position gives it none: the referenced
// symbol, the selected alternative, "IMPLICIT" for a tag, else the keyword
// ("INTEGER", "OCTET STRING", "SEQUENCE OF", "PrintableString", ...).
std::string defaultName(const Type& t);

// The name by which a component is selected in value notation: its
// identifier, else the default name of its type (looking through tags).
std::string componentLabel(const Component& c);

// Strips tags: the type that a tagged type finally tags.
const Type& untagged(const Type& t);

std::string tagText(const Tag& t);

}  // namespace orvasnc
