// Recursive-descent parser of ASN.1 module text; see parser.h.
// One function per production, each consuming exactly its tokens. Forms of
// X.208 that the toolkit cannot use (macros, COMPONENTS OF, EXTERNAL,
// T61String and friends, REAL values, inner subtyping) are refused here with
// a message that names them, rather than accepted and dropped.
#include "parser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "meta_layout.h"

namespace orvasnc {
namespace {

// Upper-case words that isReservedWord refuses as module, type or table names and as imported or
// exported symbols; the search is exact and case-sensitive. None of them begins with a lower-case
// letter, so a lower-case identifier can never collide with one.
constexpr std::string_view kReserved[] = {
    "ABSENT", "ANY", "APPLICATION", "BEGIN", "BIT", "BOOLEAN", "BY", "CHOICE",
    "COMPONENT", "COMPONENTS", "DEFAULT", "DEFINED", "DEFINITIONS", "END",
    "ENUMERATED", "EXPLICIT", "EXPORTS", "EXTERNAL", "FALSE", "FROM",
    "IDENTIFIER", "IMPLICIT", "IMPORTS", "INCLUDES", "INTEGER", "MAX", "MIN",
    "MINUS-INFINITY", "NULL", "OBJECT", "OCTET", "OF", "OPTIONAL", "PLUS-INFINITY",
    "PRESENT", "PRIVATE", "REAL", "SEQUENCE", "SET", "SIZE", "STRING", "TAGS",
    "TRUE", "UNIVERSAL", "WITH", "MACRO",
    // character string and useful types
    "NumericString", "PrintableString", "IA5String", "GraphicString",
    "VisibleString", "ISO646String", "GeneralString", "UTCTime",
    "GeneralizedTime",
    // this compiler's resolution-table notation
    "RESOLUTION", "TABLE", "RESOLVED",
};

// The universal numbers are the base types that CHARACTER STRING records store.
struct CharStringName {
  std::string_view name;
  int universal;
};
// Maps each supported character-string keyword to the universal number stored for it; ISO646String
// deliberately shares VisibleString's number. parsePlainType treats a result of 0 as "not a
// character string", so every universal here must be nonzero for its keyword to be recognised.
constexpr std::array<CharStringName, 9> kCharStrings = {{
    {"NumericString", BT_NUMERIC_STRING}, {"PrintableString", BT_PRINTABLE_STRING},
    {"IA5String", BT_IA5_STRING}, {"UTCTime", BT_UTC_TIME}, {"GeneralizedTime", BT_GENERALIZED_TIME},
    {"GraphicString", BT_GRAPHIC_STRING}, {"VisibleString", BT_VISIBLE_STRING},
    {"ISO646String", BT_VISIBLE_STRING}, {"GeneralString", BT_GENERAL_STRING},
}};

// Types of X.208 that the toolkit has no encoder or value form for.
constexpr std::array<std::string_view, 6> kUnsupportedTypes = {
    "EXTERNAL", "T61String", "TeletexString", "VideotexString", "ObjectDescriptor", "UniversalString",
};

// Walks a token vector with a single cursor, one method per production. The vector must hold at
// least one token and end with a Tok::End token, which peek and next rely on to stop at the end of
// input.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : toks_(tokens) {}

  // Parses modules back to back until End. A token stream holding nothing but End fails at End's
  // location instead of returning an empty list.
  std::vector<Module> run() {
    std::vector<Module> modules;
    while (peek().kind != Tok::End) modules.push_back(parseModule());
    if (modules.empty()) fail(peek().loc, "no module definition in this file");
    return modules;
  }

 private:
  // ------------------------------------------------------------ token helpers
  const Token& peek(size_t ahead = 0) const {
    // Clamps lookahead to the last token, so peek(2) near the end of input yields the End token
    // rather than reading past the vector.
    size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  const Token& next() {
    const Token& t = peek();
    // The cursor never moves past the last token: repeated next() calls at the end keep returning
    // End, so loops that test for Tok::End always terminate.
    if (pos_ < toks_.size() - 1) ++pos_;
    return t;
  }
  // Keywords may arrive as either word kind, so only the text decides, compared exactly.
  bool isWord(const Token& t, std::string_view w) const {
    return (t.kind == Tok::Upper || t.kind == Tok::Lower) && t.text == w;
  }
  bool acceptWord(std::string_view w) {
    if (!isWord(peek(), w)) return false;
    next();
    return true;
  }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    next();
    return true;
  }
  // Declared [[noreturn]], so callers such as parseAssignment and parseValue can end with it
  // without a return statement.
  [[noreturn]] void unexpected(const std::string& wanted) const {
    fail(peek().loc, "expected " + wanted + ", found " + describe(peek()));
  }
  // Returns a reference into toks_; it stays valid because the token vector is never modified
  // while parsing.
  const Token& expect(Tok k, const std::string& wanted) {
    if (peek().kind != k) unexpected(wanted);
    return next();
  }
  void expectWord(std::string_view w) {
    if (!acceptWord(w)) unexpected("'" + std::string(w) + "'");
  }
  // A type, module or table reference: an upper-case word that is not reserved.
  const Token& expectTypeName(const std::string& what) {
    if (peek().kind != Tok::Upper) unexpected(what);
    if (isReservedWord(peek().text)) fail(peek().loc, "'" + peek().text + "' is a reserved word and cannot be " + what);
    return next();
  }
  const Token& expectIdentifier(const std::string& what) {
    if (peek().kind != Tok::Lower) unexpected(what);
    return next();
  }

  // ------------------------------------------------------------ module level
  Module parseModule() {
    // Header, optional tag default, optional EXPORTS and IMPORTS, then assignments up to END, in
    // that order.
    Module m;
    const Token& name = expectTypeName("a module name");
    m.name = name.text;
    m.loc = name.loc;
    if (peek().kind == Tok::LBrace) parseValue();  // object identifier of the module: not recorded
    expectWord("DEFINITIONS");
    // IMPLICIT TAGS sets the flag; EXPLICIT TAGS is accepted but leaves it false, exactly as if no
    // tag default were written.
    if (acceptWord("IMPLICIT")) {
      expectWord("TAGS");
      m.implicitTags = true;
    } else if (acceptWord("EXPLICIT")) {
      expectWord("TAGS");
    }
    expect(Tok::Assign, "'::='");
    expectWord("BEGIN");
    // "EXPORTS ;" yields an empty symbol list.
    if (acceptWord("EXPORTS")) m.exports = parseSymbolList(true);
    if (acceptWord("IMPORTS")) parseImports(m);
    while (!isWord(peek(), "END")) {
      // Reaching the end of the tokens before END is reported with the module's name.
      if (peek().kind == Tok::End) fail(peek().loc, "module '" + m.name + "' has no END");
      m.assignments.push_back(parseAssignment());
    }
    next();  // END
    return m;
  }

  // Symbols separated by commas, up to ";" (exports) or FROM (imports).
  std::vector<Symbol> parseSymbolList(bool untilSemicolon) {
    std::vector<Symbol> out;
    // An immediate ';' gives an empty export list.
    if (untilSemicolon && accept(Tok::Semicolon)) return out;
    for (;;) {
      const Token& t = peek();
      if (t.kind != Tok::Upper && t.kind != Tok::Lower) unexpected("a symbol name");
      if (isReservedWord(t.text)) fail(t.loc, "'" + t.text + "' is a reserved word and cannot be imported or exported");
      out.push_back({t.text, t.loc});
      next();
      if (accept(Tok::Comma)) continue;
      if (untilSemicolon) expect(Tok::Semicolon, "',' or ';'");
      return out;
    }
  }

  // Reads groups of the form "A, b FROM M", one after another, until ';'. "IMPORTS ;" leaves
  // m.imports empty.
  void parseImports(Module& m) {
    while (!accept(Tok::Semicolon)) {
      ImportGroup g;
      g.loc = peek().loc;
      g.symbols = parseSymbolList(false);
      expectWord("FROM");
      g.module = expectTypeName("a module name").text;
      if (peek().kind == Tok::LBrace) parseValue();  // object identifier of that module: not recorded
      m.imports.push_back(std::move(g));
    }
  }

  // An upper-case start means a type or table assignment, a lower-case start a value assignment
  // "name Type ::= value"; any other token is an error.
  Assignment parseAssignment() {
    const Token& first = peek();
    if (first.kind == Tok::Upper) {
      // This is checked before expectTypeName, so "FOO MACRO ..." gets the macro message even when
      // the name is otherwise valid.
      if (isWord(peek(1), "MACRO")) fail(first.loc, "macro definitions are not supported");
      const Token& name = expectTypeName("a type name");
      expect(Tok::Assign, "'::='");
      if (acceptWord("RESOLUTION")) return parseTable(name);
      TypeAssignment a{name.text, name.loc, parseType()};
      return a;
    }
    if (first.kind == Tok::Lower) {
      const Token& name = next();
      ValueAssignment a;
      a.name = name.text;
      a.loc = name.loc;
      a.type = parseType();
      expect(Tok::Assign, "'::='");
      a.value = parseValue();
      return a;
    }
    unexpected("a type or value assignment");
  }

  // "RESOLUTION" is consumed: TABLE { key : TypeRef, ... }
  TableAssignment parseTable(const Token& name) {
    TableAssignment a;
    a.name = name.text;
    a.loc = name.loc;
    expectWord("TABLE");
    expect(Tok::LBrace, "'{'");
    if (accept(Tok::RBrace)) return a;
    do {
      TableEntry e;
      e.loc = peek().loc;
      // Lower followed by '(' marks a named numeric key; parseValue alone would read the
      // lower-case word as a value reference and stop before the '('.
      if (peek().kind == Tok::Lower && peek(1).kind == Tok::LParen) {
        e.keyName = next().text;
        next();  // (
        e.key = parseSignedNumber();
        expect(Tok::RParen, "')'");
      } else {
        e.key = parseValue();
      }
      expect(Tok::Colon, "':' between the key and the type");
      parseTypeRef(e.typeModule, e.typeName);
      a.entries.push_back(std::move(e));
    } while (accept(Tok::Comma));
    expect(Tok::RBrace, "',' or '}'");
    return a;
  }

  // TypeName or Module.TypeName
  void parseTypeRef(std::string& module, std::string& name) {
    const Token& t = expectTypeName("a type name");
    if (peek().kind == Tok::Dot && peek(1).kind == Tok::Upper) {
      next();
      module = t.text;
      name = expectTypeName("a type name").text;
    } else {
      name = t.text;
    }
  }

  // ------------------------------------------------------------ types
  std::unique_ptr<Type> parseType() {
    // Because parseTagged's inner parseType takes the constraint first, "[1] INTEGER (0..5)"
    // attaches the constraint to the INTEGER.
    auto t = parsePlainType();
    // A tagged type has already given its constraint to the inner type.
    if (peek().kind == Tok::LParen) {
      if (t->kind == Type::Kind::Selection) fail(peek().loc, "constraints on selection types are not supported");
      t->constraint = parseConstraint();
      // A second constraint such as "INTEGER (0..5) (1..3)" is refused instead of being combined
      // with the first.
      if (peek().kind == Tok::LParen) fail(peek().loc, "only one constraint per type is supported");
    }
    return t;
  }

  std::unique_ptr<Type> make(Type::Kind k, const SourceLoc& loc) {
    auto t = std::make_unique<Type>();
    t->kind = k;
    t->loc = loc;
    return t;
  }

  // The order matters. A tag comes first, then a selection "alt < Type" (lower followed by '<'),
  // then unsupported types, then character strings. Character strings must be tested before the
  // reserved-word check, since their names are reserved. Built-in keywords follow, and any other
  // non-reserved upper word is a reference.
  std::unique_ptr<Type> parsePlainType() {
    const Token& t = peek();
    if (t.kind == Tok::LBracket) return parseTagged();
    if (t.kind == Tok::Lower && peek(1).kind == Tok::Less) return parseSelection();
    if (t.kind != Tok::Upper) unexpected("a type");
    for (auto u : kUnsupportedTypes)
      if (t.text == u) fail(t.loc, "type " + t.text + " is not supported by the toolkit");
    if (int u = charStringUniversal(t.text)) {
      auto r = make(Type::Kind::CharString, t.loc);
      r->keyword = t.text;
      r->universal = u;
      next();
      return r;
    }
    const std::string& w = t.text;
    SourceLoc loc = t.loc;
    if (w == "BOOLEAN") return next(), make(Type::Kind::Boolean, loc);
    if (w == "NULL") return next(), make(Type::Kind::Null, loc);
    if (w == "REAL") return next(), make(Type::Kind::Real, loc);
    if (w == "INTEGER") {
      next();
      auto r = make(Type::Kind::Integer, loc);
      // Named numbers are optional on INTEGER but required on ENUMERATED.
      if (peek().kind == Tok::LBrace) r->named = parseNamedNumbers(false);
      return r;
    }
    if (w == "ENUMERATED") {
      next();
      auto r = make(Type::Kind::Enumerated, loc);
      if (peek().kind != Tok::LBrace) unexpected("'{' with the enumerated values");
      r->named = parseNamedNumbers(false);
      return r;
    }
    if (w == "BIT") {
      next();
      expectWord("STRING");
      auto r = make(Type::Kind::BitString, loc);
      if (peek().kind == Tok::LBrace) r->named = parseNamedNumbers(true);
      return r;
    }
    if (w == "OCTET") {
      next();
      expectWord("STRING");
      return make(Type::Kind::OctetString, loc);
    }
    if (w == "OBJECT") {
      next();
      expectWord("IDENTIFIER");
      return make(Type::Kind::ObjectId, loc);
    }
    // The SEQUENCE or SET keyword is still the current token here; parseSequenceOrSet consumes it
    // itself.
    if (w == "SEQUENCE" || w == "SET") return parseSequenceOrSet(w == "SEQUENCE");
    if (w == "CHOICE") {
      next();
      auto r = make(Type::Kind::Choice, loc);
      r->components = parseComponents(false);
      // An empty CHOICE is refused, whereas "SEQUENCE {}" and "SET {}" are accepted.
      if (r->components.empty()) fail(loc, "a CHOICE needs at least one alternative");
      return r;
    }
    if (w == "ANY") return parseAny();
    // Catches reserved words out of place, for example "x OPTIONAL" where a type was expected.
    if (isReservedWord(w)) fail(loc, "expected a type, found reserved word '" + w + "'");
    auto r = make(Type::Kind::Reference, loc);
    parseTypeRef(r->refModule, r->refName);
    return r;
  }

  // Without UNIVERSAL, APPLICATION or PRIVATE, tagClass keeps Type's default. Without IMPLICIT or
  // EXPLICIT, tagMode keeps its default, and the module's tag default is applied later by
  // Program::tagIsImplicit.
  std::unique_ptr<Type> parseTagged() {
    SourceLoc loc = next().loc;  // [
    auto r = make(Type::Kind::Tagged, loc);
    if (acceptWord("UNIVERSAL")) r->tagClass = TagClass::Universal;
    else if (acceptWord("APPLICATION")) r->tagClass = TagClass::Application;
    else if (acceptWord("PRIVATE")) r->tagClass = TagClass::Private;
    // Only a plain Number token is accepted, so a negative tag number cannot be written.
    const Token& n = expect(Tok::Number, "a tag number");
    r->tagNumber = toNumber(n);
    // toNumber has already bounded the text to 12 digits; for example, "[2147483648]" passes that
    // bound but fails here.
    if (r->tagNumber > INT32_MAX) fail(n.loc, "tag number " + n.text + " is too large");
    expect(Tok::RBracket, "']'");
    if (acceptWord("IMPLICIT")) r->tagMode = TagMode::Implicit;
    else if (acceptWord("EXPLICIT")) r->tagMode = TagMode::Explicit;
    r->inner = parseType();
    return r;
  }

  // The inner type is read with parsePlainType, so a constraint after "alt < Choice" reaches
  // parseType, which refuses it for selections.
  std::unique_ptr<Type> parseSelection() {
    const Token& id = next();
    next();  // <
    auto r = make(Type::Kind::Selection, id.loc);
    r->selected = id.text;
    r->inner = parsePlainType();
    return r;
  }

  // Plain ANY, or "ANY DEFINED BY member RESOLVED BY Table" (the table optionally qualified as
  // Module.Table); the RESOLVED clause is mandatory.
  std::unique_ptr<Type> parseAny() {
    SourceLoc loc = next().loc;  // ANY
    if (!acceptWord("DEFINED")) return make(Type::Kind::Any, loc);
    expectWord("BY");
    auto r = make(Type::Kind::AnyDefinedBy, loc);
    r->definedBy = expectIdentifier("the name of the member that selects the type").text;
    if (!acceptWord("RESOLVED"))
      fail(peek().loc, "ANY DEFINED BY " + r->definedBy +
                           " needs its resolution table: add 'RESOLVED BY <TableName>'");
    expectWord("BY");
    parseTypeRef(r->tableModule, r->tableName);
    return r;
  }

  // Accepts "SEQUENCE SIZE (1..4) OF X", "SEQUENCE (SIZE (1..4)) OF X", "SEQUENCE OF X" and
  // "SEQUENCE { ... }", and likewise for SET.
  std::unique_ptr<Type> parseSequenceOrSet(bool sequence) {
    SourceLoc loc = next().loc;
    std::optional<Constraint> size;
    if (isWord(peek(), "SIZE")) {
      size = parseSizeOnly();
    } else if (peek().kind == Tok::LParen) {
      size = parseConstraint();
      // A parenthesized form must be exactly one SIZE alternative, so "(SIZE (1) | SIZE (3))" or
      // "(1..4)" before OF is refused.
      if (size->alternatives.size() != 1 || size->alternatives[0].kind != ConstraintElem::Kind::Size)
        fail(size->loc, std::string("only a SIZE constraint may stand between ") + (sequence ? "SEQUENCE" : "SET") + " and OF");
    }
    // Once a size has been read, OF is mandatory.
    if (size || isWord(peek(), "OF")) {
      expectWord("OF");
      auto r = make(sequence ? Type::Kind::SequenceOf : Type::Kind::SetOf, loc);
      r->sizeOf = std::move(size);
      r->inner = parseType();
      return r;
    }
    auto r = make(sequence ? Type::Kind::Sequence : Type::Kind::Set, loc);
    r->components = parseComponents(true);
    return r;
  }

  // SIZE (...) written without surrounding parentheses: one Size alternative.
  Constraint parseSizeOnly() {
    Constraint c;
    c.loc = peek().loc;
    ConstraintElem e;
    e.kind = ConstraintElem::Kind::Size;
    e.loc = next().loc;  // SIZE
    e.size = std::make_shared<Constraint>(parseConstraint());
    c.alternatives.push_back(std::move(e));
    return c;
  }

  // elements is true for SEQUENCE and SET, which allow OPTIONAL and DEFAULT. For CHOICE, a
  // trailing OPTIONAL is left unread and fails at the expected ',' or '}'.
  std::vector<Component> parseComponents(bool elements) {
    expect(Tok::LBrace, "'{'");
    std::vector<Component> out;
    if (accept(Tok::RBrace)) return out;
    do {
      if (peek().kind == Tok::Ellipsis) fail(peek().loc, "extension markers '...' are not supported");
      if (isWord(peek(), "COMPONENTS")) fail(peek().loc, "COMPONENTS OF is not supported");
      Component c;
      c.loc = peek().loc;
      // A lower-case word followed by '<' starts a selection type with no identifier. Otherwise
      // the lower-case word names the component, and an unnamed component keeps an empty name.
      if (peek().kind == Tok::Lower && peek(1).kind != Tok::Less) c.name = next().text;
      c.type = parseType();
      if (elements) parsePresence(c);
      out.push_back(std::move(c));
    } while (accept(Tok::Comma));
    expect(Tok::RBrace, "',' or '}'");
    return out;
  }

  // With neither keyword present, presence keeps Component's default.
  void parsePresence(Component& c) {
    if (acceptWord("OPTIONAL")) {
      c.presence = Component::Presence::Optional;
    } else if (acceptWord("DEFAULT")) {
      c.presence = Component::Presence::Default;
      c.defaultValue = parseValue();
    }
  }

  // { name(value), ... }; for BIT STRING the values are bit numbers.
  std::vector<NamedNumber> parseNamedNumbers(bool bits) {
    expect(Tok::LBrace, "'{'");
    std::vector<NamedNumber> out;
    do {
      NamedNumber n;
      const Token& id = expectIdentifier(bits ? "a named bit" : "a named number");
      n.name = id.text;
      n.loc = id.loc;
      expect(Tok::LParen, "'(' after " + id.text);
      if (peek().kind == Tok::Lower || (peek().kind == Tok::Upper && peek(1).kind == Tok::Dot))
        n.value = parseValue();
      else
        n.value = parseSignedNumber();
      expect(Tok::RParen, "')'");
      out.push_back(std::move(n));
    } while (accept(Tok::Comma));
    expect(Tok::RBrace, "',' or '}'");
    return out;
  }

  // ------------------------------------------------------------ constraints
  Constraint parseConstraint() {
    Constraint c;
    c.loc = expect(Tok::LParen, "'('").loc;
    do c.alternatives.push_back(parseConstraintElem());
    while (accept(Tok::Bar));
    expect(Tok::RParen, "'|' or ')'");
    return c;
  }

  // Returns a single value, a range, or a nested SIZE constraint. A single value keeps the
  // element's default kind.
  ConstraintElem parseConstraintElem() {
    ConstraintElem e;
    e.loc = peek().loc;
    for (auto w : {"FROM", "INCLUDES", "WITH"})
      if (isWord(peek(), w)) fail(e.loc, std::string(w) + " constraints are not supported");
    if (peek().kind == Tok::Ellipsis) fail(e.loc, "extension markers '...' are not supported");
    if (acceptWord("SIZE")) {
      e.kind = ConstraintElem::Kind::Size;
      e.size = std::make_shared<Constraint>(parseConstraint());
      return e;
    }
    Value v = parseValue();
    // A '<' after the lower bound opens it, as in "0<..10", which sets lowOpen.
    bool lowOpen = accept(Tok::Less);
    if (lowOpen && peek().kind != Tok::Range) unexpected("'..' after '<'");
    // With no "..", the element is a single value; MIN or MAX standing alone has no meaning and is
    // refused.
    if (!accept(Tok::Range)) {
      if (v.form == Value::Form::Min || v.form == Value::Form::Max)
        fail(v.loc, "MIN and MAX can only bound a range");
      e.value = std::move(v);
      return e;
    }
    e.kind = ConstraintElem::Kind::Range;
    e.lowOpen = lowOpen;
    // A '<' after ".." opens the upper bound, as in "0..<10", which sets highOpen.
    e.highOpen = accept(Tok::Less);
    e.low = std::move(v);
    e.high = parseValue();
    return e;
  }

  // ------------------------------------------------------------ values
  int64_t toNumber(const Token& t) const {
    if (t.text.size() > 12) fail(t.loc, "number " + t.text + " is too large");
    return std::stoll(t.text);
  }

  // '-' arrives as a separate token: "-5" is read as Minus then 5 and negated to -5. The form is
  // not set, so a number carries Value's default form.
  Value parseSignedNumber() {
    Value v;
    v.loc = peek().loc;
    bool negative = accept(Tok::Minus);
    v.number = toNumber(expect(Tok::Number, "a number"));
    if (negative) v.number = -v.number;
    return v;
  }

  Value parseValue() {
    const Token& t = peek();
    Value v;
    v.loc = t.loc;
    switch (t.kind) {
      case Tok::Number:
      case Tok::Minus: return parseSignedNumber();
      case Tok::CString: v.form = Value::Form::CString; v.text = next().text; return v;
      case Tok::BString: v.form = Value::Form::BString; v.text = next().text; return v;
      case Tok::HString: v.form = Value::Form::HString; v.text = next().text; return v;
      case Tok::LBrace: return parseBraced();
      // A bare lower-case word is an unqualified value reference, resolved later.
      case Tok::Lower: v.form = Value::Form::Ref; v.text = next().text; return v;
      case Tok::Upper: break;
      default: unexpected("a value");
    }
    // t still refers to the token consumed by acceptWord, so its text tells TRUE from FALSE.
    if (acceptWord("TRUE") || acceptWord("FALSE")) {
      v.form = Value::Form::Bool;
      v.boolean = t.text == "TRUE";
      return v;
    }
    if (acceptWord("NULL")) return v.form = Value::Form::Null, v;
    if (acceptWord("MIN")) return v.form = Value::Form::Min, v;
    if (acceptWord("MAX")) return v.form = Value::Form::Max, v;
    if (t.text == "PLUS-INFINITY" || t.text == "MINUS-INFINITY") fail(t.loc, "REAL values are not supported");
    // An upper word is a value only when followed by '.' and a lower word, as in "Mod.val"; any
    // other upper word fails.
    if (peek(1).kind == Tok::Dot && peek(2).kind == Tok::Lower) {
      v.form = Value::Form::Ref;
      v.module = next().text;
      next();  // .
      v.text = next().text;
      return v;
    }
    unexpected("a value");
  }

  // Items are numbers ("2"), names ("iso"), names with a parenthesized number or value ("iso(1)",
  // "a(b)"), or qualified references. Items may be separated by spaces or commas. For example, "{
  // iso(1) 2 }" yields two items with commas false, and "{1, 2}" sets commas.
  Value parseBraced() {
    Value v;
    v.form = Value::Form::Braced;
    v.loc = next().loc;  // {
    if (accept(Tok::RBrace)) return v;
    for (;;) {
      BraceItem item;
      item.loc = peek().loc;
      if (peek().kind == Tok::Number) {
        item.number = std::make_shared<Value>(parseSignedNumber());
      } else if (peek().kind == Tok::Lower) {
        item.name = next().text;
        if (accept(Tok::LParen)) {
          if (peek().kind == Tok::Number || peek().kind == Tok::Minus)
            item.number = std::make_shared<Value>(parseSignedNumber());
          else
            item.number = std::make_shared<Value>(parseValue());
          expect(Tok::RParen, "')'");
        }
      } else if (peek().kind == Tok::Upper && peek(1).kind == Tok::Dot) {
        item.number = std::make_shared<Value>(parseValue());
      } else {
        unexpected("a component of a braced value");
      }
      v.items.push_back(std::move(item));
      if (accept(Tok::RBrace)) return v;
      // When neither '}' nor ',' follows an item, the loop simply reads the next item, which
      // allows space-separated notation.
      if (accept(Tok::Comma)) v.commas = true;
    }
  }

  // Held by reference: the token vector must outlive the parser and every Token reference it
  // returns.
  const std::vector<Token>& toks_;
  size_t pos_ = 0;
};

}  // namespace

bool isReservedWord(const std::string& word) {
  return std::find(std::begin(kReserved), std::end(kReserved), word) != std::end(kReserved);
}

// Returns 0 for any word that is not a supported character-string keyword.
int charStringUniversal(const std::string& word) {
  for (const auto& c : kCharStrings)
    if (c.name == word) return c.universal;
  return 0;
}

std::vector<Module> parseModules(const std::vector<Token>& tokens) { return Parser(tokens).run(); }

// Each alternative of the Assignment variant has a name member; the returned reference lives as
// long as the assignment does.
const std::string& assignmentName(const Assignment& a) {
  return std::visit([](const auto& x) -> const std::string& { return x.name; }, a);
}

// Resolved the same way as assignmentName, through std::visit over whichever alternative the
// assignment holds.
const SourceLoc& assignmentLoc(const Assignment& a) {
  return std::visit([](const auto& x) -> const SourceLoc& { return x.loc; }, a);
}

}  // namespace orvasnc
