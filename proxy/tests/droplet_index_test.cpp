// Reading Droplets/index: header skipping, whole-line reads (however long a
// service list is, the next record starts where it should), CR LF line ends,
// and the four head lines of a record. Works on temporary files only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DropletIndex.h"

namespace {

// A temporary file holding text, opened for reading; closed by the destructor.
class TextFile {
 public:
  // Writes the text into an anonymous temporary file and rewinds it, so the readers under test
  // start at the first byte instead of at end of file; the file goes away when the destructor
  // closes it.
  explicit TextFile(const std::string& text) : file_(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~TextFile() { std::fclose(file_); }
  FILE* get() const { return file_; }

 private:
  FILE* file_;
};

// A block of comment lines ended by a blank line, which SkipIndexHeader must pass over so that the
// next read lands on the first record.
const char kHeader[] =
    "###########################################\n"
    "# Droplet index file                       \n"
    "# Date: Sat May  3 10:00:00 1997\n"
    "###########################################\n"
    "\n";

TEST(DropletIndex, RecordsFollowTheHeader) {
  // Each record is four head lines (file name, droplet name, file id, flag), then a local and a
  // remote service line; record "b.dll" has both service lines empty, and nothing follows it.
  TextFile f(std::string(kHeader) + "a.dll\n/A/B\n861000000\n0\nS1 S2\nR1\nb.dll\nB\n7\n1\n\n\n");
  SkipIndexHeader(f.get());
  IndexRecordHead head;
  ASSERT_TRUE(ReadIndexRecordHead(f.get(), head));
  EXPECT_EQ(head.fileName, "a.dll");
  EXPECT_EQ(head.dropletName, "/A/B");
  EXPECT_EQ(head.fileId, 861000000UL);
  EXPECT_EQ(head.flag, "0");
  std::string local, remote;
  ReadIndexLine(f.get(), local);
  ReadIndexLine(f.get(), remote);
  EXPECT_EQ(local, "S1 S2");
  EXPECT_EQ(remote, "R1");
  ASSERT_TRUE(ReadIndexRecordHead(f.get(), head));
  EXPECT_EQ(head.fileName, "b.dll");
  EXPECT_EQ(head.flag, "1");
  SkipIndexServiceLines(f.get());
  // After the last record's service lines are skipped only end of file remains, so no further head
  // can be read.
  EXPECT_FALSE(ReadIndexRecordHead(f.get(), head));
}

TEST(DropletIndex, LongServiceLinesDoNotShiftTheNextRecord) {
  std::string services;
  // "Service0 " to "Service199 " make 10 x 9 + 90 x 10 + 100 x 11 = 2090 characters, well past the
  // 1000 the assertion asks for.
  for (int i = 0; i < 200; ++i) services += "Service" + std::to_string(i) + " ";
  ASSERT_GT(services.size(), 1000u);
  TextFile f(std::string(kHeader) + "a.dll\nA\n1\n0\n" + services + "\n\nb.dll\nB\n2\n0\n\n\n");
  SkipIndexHeader(f.get());
  IndexRecordHead head;
  ASSERT_TRUE(ReadIndexRecordHead(f.get(), head));
  std::string line;
  ReadIndexLine(f.get(), line);
  EXPECT_EQ(line, services);
  // The second service line of record "a.dll" is empty; reading it leaves the next head at
  // "b.dll".
  ReadIndexLine(f.get(), line);
  EXPECT_EQ(line, "");
  ASSERT_TRUE(ReadIndexRecordHead(f.get(), head));
  EXPECT_EQ(head.fileName, "b.dll");
  EXPECT_EQ(head.fileId, 2UL);
}

struct LineCase {
  std::string text;
  std::vector<std::string> lines;
};

// A trailing CR goes with the newline, a last line without a newline is still returned, "\n\n"
// gives two empty lines and an empty file none.
const LineCase kLineCases[] = {
    {"a\nb\n", {"a", "b"}},
    {"a\r\nb\r\n", {"a", "b"}},   // CR LF written by another editor
    {"last-without-newline", {"last-without-newline"}},
    {"\n\n", {"", ""}},
    {"", {}},
};

TEST(DropletIndex, LinesLoseTheirLineEnds) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.text);
    TextFile f(c.text);
    std::vector<std::string> got;
    std::string line;
    while (ReadIndexLine(f.get(), line)) got.push_back(line);
    EXPECT_EQ(got, c.lines);
  }
}

TEST(DropletIndex, AnEmptyIndexHasNoRecord) {
  TextFile f(kHeader);
  SkipIndexHeader(f.get());
  IndexRecordHead head;
  EXPECT_FALSE(ReadIndexRecordHead(f.get(), head));
  // The path is relative, so it depends on the working directory.
  EXPECT_EQ(DropletIndexPath(), "./Droplets/index");
}

}  // namespace
