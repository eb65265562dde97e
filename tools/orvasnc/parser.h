// Recursive-descent parser from tokens to the syntax tree of ast.h.
// Grammar: the X.208 subset listed in README.md plus the resolution-table
// notation of this compiler ("Name ::= RESOLUTION TABLE { key : Type, ... }"
// and "ANY DEFINED BY member RESOLVED BY Table"). The parser checks form
// only; names are resolved afterwards by the checker (model.h).
#pragma once

#include <string>
#include <vector>

#include "ast.h"
#include "lexer.h"

namespace orvasnc {

// Parses every module in one source file. Throws CompileError at the first
// token that does not fit the grammar; a file without any module is refused.
std::vector<Module> parseModules(const std::vector<Token>& tokens);

// True for the reserved words of the notation (they cannot name a type,
// value, table or module).
bool isReservedWord(const std::string& word);

// Universal type number of a character string or time type name, 0 if the
// name is not one.
int charStringUniversal(const std::string& word);

}  // namespace orvasnc
