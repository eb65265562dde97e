// Blank reduction of access-control lines (RemoveJunk): leading blanks and
// tabs go, and every run of blanks and tabs keeps only its first character,
// so "user<TAB><TAB> password" and "user password" read alike.
#include <gtest/gtest.h>

#include <string>

#include "Proxy.h"

namespace {

struct JunkCase {
  std::string in;
  std::string out;
};
const JunkCase kJunkCases[] = {
    {"operator secret", "operator secret"},
    {"  \t operator secret", "operator secret"},
    {"operator   secret", "operator secret"},
    {"operator\t\t secret", "operator\tsecret"},   // a run keeps its first character
    {"operator \t\tsecret", "operator secret"},
    {"/a*  b  c", "/a* b c"},                     // inner runs in the user part too
    {"trailing   ", "trailing "},                 // trailing runs are reduced, not removed
    {"   ", ""},
    {"\t", ""},
    {"", ""},
    {"x", "x"},
};

TEST(AccessBlankReduction, ReducesRunsAndDropsLeadingBlanks) {
  for (const JunkCase& c : kJunkCases) {
    SCOPED_TRACE("[" + c.in + "]");
    std::string line = c.in;
    RemoveJunk(line.data());
    EXPECT_EQ(std::string(line.c_str()), c.out);
  }
}

}  // namespace
