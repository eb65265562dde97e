/*
 * Tests of the error message file reader: numbering rules (gaps, placeholders,
 * numbers that go down), header and line-length rules, text folding and the
 * string conversions of message texts, and the shipped qlerrors.txt itself, which
 * must load and hold a text for every number the library reports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pt_internal.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace asn1_test;

namespace {

// One entry line: number at column 3, a type letter at column 7, text from column 9.
std::string entry(int number, const std::string& text, char type = 'E') {
  char head[16];
  std::snprintf(head, sizeof head, "QL %03d %c ", number, type);
  return std::string(head) + text + "\n";
}

std::string error_file(const std::vector<std::string>& lines) {
  // A comment line comes first, then the header line "Quillet", which must match exactly;
  // "Quillet2" is refused.
  std::string s = "# test messages\nQuillet\n";
  for (const auto& l : lines) s += l;
  return s;
}

struct ReadResult {
  int result;
  std::string err;
};

ReadResult read_text(const TempDir& dir, const std::string& text) {
  const std::string path = dir.file("errors.txt");
  write_file(path, text);
  ReadResult r{};
  r.err = capture_stderr([&] { r.result = read_error_file(path.c_str()); });
  return r;
}

std::string text_of(int n) {
  const char* t = pt_message_text(n);
  return t != nullptr ? t : "<none>";
}

class ErrorFileTest : public testing::Test {
 protected:
  // Tests replace the global message table, so the project file is read again after each one.
  void TearDown() override { read_error_file(project_error_file().c_str()); }
  TempDir dir;
};

TEST_F(ErrorFileTest, GapsReadAsInvalidAndTheTableMustReach999) {
  const ReadResult r = read_text(dir, error_file({entry(1, "one"), entry(2, "two"), entry(5, "five"),
                                                  entry(999, "last")}));
  EXPECT_EQ(r.result, 0);
  // Number 0 has a fixed text of its own, and every number without an entry gets the invalid text.
  EXPECT_EQ(text_of(0), "SUCCESS - (this should never be printed.)");
  EXPECT_EQ(text_of(1), "one\n");
  EXPECT_EQ(text_of(2), "two\n");
  EXPECT_EQ(text_of(3), "This error is invalid.");
  EXPECT_EQ(text_of(4), "This error is invalid.");
  EXPECT_EQ(text_of(5), "five\n");
  EXPECT_EQ(text_of(998), "This error is invalid.");
  EXPECT_EQ(text_of(999), "last");
  // The table ends at 999; 1000 has no text at all.
  EXPECT_EQ(pt_message_text(1000), nullptr);
}

TEST_F(ErrorFileTest, EndBeforeEntry999IsAnErrorButKeepsWhatWasRead) {
  const ReadResult r = read_text(dir, error_file({entry(1, "one"), entry(2, "two"), entry(5, "five")}));
  // Ending before 999 returns 6 and reports message 6 once, yet the texts read so far stay in the
  // table.
  EXPECT_EQ(r.result, 6);
  EXPECT_EQ(message_numbers(r.err), std::vector<int>{6});
  EXPECT_EQ(text_of(5), "five\n");
  EXPECT_EQ(text_of(6), "<none>");
}

TEST_F(ErrorFileTest, NumbersThatGoDownMakeTheFileInvalid) {
  const ReadResult r = read_text(dir, error_file({entry(1, "one"), entry(3, "three"), entry(2, "two"),
                                                  entry(999, "last")}));
  EXPECT_EQ(r.result, 6);
  // Numbers going down give 6 and a single unnumbered line naming the file.
  EXPECT_EQ(r.err, "file " + dir.file("errors.txt") + " is not valid\n");
}

TEST_F(ErrorFileTest, PlaceholderLineGivesTheNextNumberTheInvalidText) {
  // The placeholder line takes the next number, 2, and gives it the invalid text, so 3 follows
  // with no gap.
  const ReadResult r = read_text(dir, error_file({entry(1, "one"), "QL 000   (spare)\n", entry(3, "three"),
                                                  entry(999, "last")}));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(text_of(2), "This error is invalid.");
  EXPECT_EQ(text_of(3), "three\n");
}

struct BadFileCase {
  const char* name;
  std::string text;
  int result;
  std::vector<int> messages;
};

TEST_F(ErrorFileTest, MalformedFilesAreRefused) {
  const std::vector<BadFileCase> cases = {
      {"no header", entry(1, "one") + entry(999, "last"), 6, {6}},
      {"header with a suffix", "Quillet2\n" + entry(999, "last"), 6, {6}},
      {"short line", error_file({entry(1, "one"), "QL 002\n", entry(999, "last")}), 6, {6}},
      {"empty line", error_file({entry(1, "one"), "\n"}), 6, {6}},
      {"number above 999", error_file({entry(1, "one"), "QL 1000E big text\n"}), 6, {}},
      {"header and nothing else", error_file({}), 6, {6}},
      {"complete", error_file({entry(999, "last")}), 0, {}},
      {"windows line ends", "Quillet\r\nQL 999 E last\r\n", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = read_text(dir, c.text);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(message_numbers(r.err), c.messages);
  }
}

TEST_F(ErrorFileTest, UnreadableFileTellsWhereToStart) {
  int result = 0;
  const std::string err = capture_stderr([&] { result = read_error_file("/nonexistent/qlerrors.txt"); });
  // An unreadable file returns 5 and prints a fixed two-line text instead of a numbered report.
  EXPECT_EQ(result, 5);
  EXPECT_EQ(err,
            "Unable to read the file /nonexistent/qlerrors.txt.\n"
            "Please start the process from the correct directory. \n");
}

TEST_F(ErrorFileTest, OverlongLineIsCutAndDoesNotBecomeTheNextEntry) {
  // A 300-character text makes a line longer than the reader keeps; the rest of that line is
  // dropped, so "two" still becomes entry 2. Only x's are counted because folding adds newlines
  // and indents.
  const std::string long_text(300, 'x');
  const ReadResult r = read_text(dir, error_file({entry(1, long_text), entry(2, "two"), entry(999, "last")}));
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(text_of(2), "two\n");
  const std::string one = text_of(1);
  std::string unfolded;
  for (char c : one) {
    if (c == 'x') unfolded += c;
  }
  EXPECT_EQ(unfolded.size(), 190u);  // 199 characters of line, text from column 9
}

TEST_F(ErrorFileTest, MessageTextsTakeOnlyStringsAndEndInANewline) {
  const ReadResult r = read_text(dir, error_file({entry(2, "%d of %x at 50%"), entry(200, "edge %d"),
                                                  entry(201, "rate %d stays"), entry(999, "last")}));
  ASSERT_EQ(r.result, 0);
  // Up to 200 each %d or %x becomes %s and a newline is added, while 201 keeps its text unchanged;
  // a "%" at the end with no letter after it is left as is.
  EXPECT_EQ(text_of(2), "%s of %s at 50%\n");
  EXPECT_EQ(text_of(200), "edge %s\n");
  EXPECT_EQ(text_of(201), "rate %d stays");
}

struct FoldCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(FoldText, BreaksAtBlanksAndParenthesesWithinSeventyFive) {
  // Lines are at most 75 characters: the break goes at the last blank, which becomes a newline
  // plus four blanks, or before a "("; with no break point it is cut hard, so 160 x's give 75, 75
  // and 10.
  const std::string a70(70, 'a'), b20(20, 'b'), a60(60, 'a'), b30(30, 'b'), x75(75, 'x'), x10(10, 'x');
  const std::string y80(80, 'y'), y74(74, 'y'), y6(6, 'y');
  const std::vector<FoldCase> cases = {
      {"fits", x75, x75},
      {"blank", a70 + " " + b20, a70 + "\n    " + b20},
      {"parenthesis opens the next line", a60 + "(" + b30, a60 + "\n    (" + b30},
      {"last of several blanks", "aa bb " + a70, "aa bb\n    " + a70},
      {"hard break", std::string(160, 'x'), x75 + "\n    " + x75 + "\n    " + x10},
      {"blank at the first column does not count", " " + y80, " " + y74 + "\n    " + y6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parlane::pt::fold_text(c.in), c.out);
  }
}

TEST_F(ErrorFileTest, FoldedTextIsStored) {
  const std::string words = std::string(70, 'w') + " tail of the message";
  const ReadResult r = read_text(dir, error_file({entry(300, words), entry(999, "last")}));
  ASSERT_EQ(r.result, 0);
  // The stored text is the folded form, with no newline added for number 300.
  EXPECT_EQ(text_of(300), std::string(70, 'w') + "\n    tail of the message");
}

// Every number that the toolkit, the stack runtime and the MIB API report or return.
std::vector<int> reported_numbers() {
  // The fixed numbers plus the ranges 100 to 138, 300 to 363, 375 to 393 and the list from 973 to
  // 992.
  std::vector<int> n = {3, 5, 6, 7, 8, 16, 18, 19, 217, 226, 227, 228, 231, 232, 233, 234, 235, 236,
                        487, 489, 490, 491, 851, 911, 923};
  for (int i = 100; i <= 138; ++i) n.push_back(i);
  for (int i = 300; i <= 363; ++i) n.push_back(i);
  for (int i = 375; i <= 393; ++i) n.push_back(i);
  for (int i : {973, 974, 975, 976, 978, 979, 981, 982, 983, 984, 985, 987, 989, 990, 991, 992}) n.push_back(i);
  return n;
}

TEST(ProjectErrorFile, LoadsAndHasATextForEveryReportedNumber) {
  ASSERT_EQ(read_error_file(project_error_file().c_str()), 0);
  for (int n : reported_numbers()) {
    SCOPED_TRACE(n);
    const char* t = pt_message_text(n);
    ASSERT_NE(t, nullptr);
    EXPECT_STRNE(t, "This error is invalid.");
    // rfind with position 0 only matches at the start, so the text must begin with "%s".
    if (n <= PT_LAST_MESSAGE) {
      EXPECT_EQ(std::string(t).rfind("%s", 0), 0u) << "messages start with the application name";
    }
  }
}

}  // namespace
