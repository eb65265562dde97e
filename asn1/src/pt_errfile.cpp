/*
 * Reader of the error message file.  After a header line "Quillet" each line is one
 * entry "xxxNNN?T text...": the entry number is the decimal number at column 3, a
 * blank in column 7 marks a placeholder, and the text starts at column 9.  Numbers
 * must rise; skipped numbers read "This error is invalid.".  The table is complete
 * when entry 999 has been stored.
 * Lines longer than the reader's limit (79 characters before the header, 199 after
 * it) are cut at the limit and their rest is discarded, so an over-long line can
 * never turn into a second entry.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pt_internal.h"
#include "pt_msg.h"

namespace parlane::pt {
namespace {

constexpr std::size_t kHeaderLineLimit = 79;
constexpr std::size_t kEntryLineLimit = 199;
constexpr std::size_t kMinEntryLength = 9;
constexpr std::size_t kNumberColumn = 3;
constexpr std::size_t kPlaceholderColumn = 7;
constexpr std::size_t kTextColumn = 9;
constexpr int kLastEntry = PT_MSG_TABLE_SIZE - 1;
constexpr int kStringFormatLimit = 200;
const int kProbeShortLine = PT_PROBE(PT_MOD_EDIT, 1);
const int kProbeEarlyEnd = PT_PROBE(PT_MOD_EDIT, 2);
const int kProbeNoHeader = PT_PROBE(PT_MOD_EDIT, 3);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line without its line end, keeping at most `limit` characters.
// False at end of file with nothing read.
bool read_line(std::FILE* f, std::size_t limit, std::string& line) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < limit) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool skip_to_header(std::FILE* f) {
  std::string line;
  while (read_line(f, kHeaderLineLimit, line)) {
    if (line == "Quillet") return true;
  }
  return false;
}

// Decimal number at kNumberColumn, or -1 when there is none.
int entry_number(const std::string& line) {
  const char* start = line.c_str() + kNumberColumn;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(start, &end, 10);
  if (end == start || errno != 0 || n < 0 || n > kLastEntry) return -1;
  return static_cast<int>(n);
}

std::string entry_text(const std::string& line, int number) {
  std::string text = fold_text(std::string_view(line).substr(kTextColumn));
  if (number <= kStringFormatLimit) text = stringify_conversions(std::move(text));
  return text;
}

int fail_with_message(const char* path, int probe) {
  pt_msg(6, probe, 1, path);
  return 6;
}

int read_entries(std::FILE* f, const char* path) {
  int expected = 1;
  std::string line;
  while (expected <= kLastEntry) {
    if (!read_line(f, kEntryLineLimit, line)) return fail_with_message(path, kProbeEarlyEnd);
    if (line.size() < kMinEntryLength) return fail_with_message(path, kProbeShortLine);
    if (line[kPlaceholderColumn] == ' ') {
      set_entry(expected++, kInvalidText);
      continue;
    }
    const int number = entry_number(line);
    if (number < expected) {
      std::fprintf(stderr, "file %s is not valid\n", path);
      return 6;
    }
    while (expected < number) set_entry(expected++, kInvalidText);
    set_entry(number, entry_text(line, number));
    expected = number + 1;
  }
  return 0;
}

}  // namespace

std::string fold_text(std::string_view text) {
  std::string out;
  bool first = true;
  while (!text.empty()) {
    if (!first) out += "\n    ";
    first = false;
    if (text.size() <= kFoldWidth) {
      out += text;
      break;
    }
    std::size_t cut = kFoldWidth;
    for (std::size_t i = kFoldWidth; i-- > 1;) {
      if (text[i] == ' ' || text[i] == '(') {
        cut = i;
        break;
      }
    }
    out += text.substr(0, cut);
    text.remove_prefix(cut);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return out;
}

std::string stringify_conversions(std::string text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%') text[++i] = 's';
  }
  text += '\n';
  return text;
}

}  // namespace parlane::pt

using namespace parlane::pt;

extern "C" int read_error_file(const char* path) {
  try {
    if (path == nullptr) path = "qlerrors.txt";
    File f(std::fopen(path, "r"));
    if (!f) {
      std::fprintf(stderr, "Unable to read the file %s.\n", path);
      std::fprintf(stderr, "Please start the process from the correct");
      std::fprintf(stderr, " directory. \n");
      return 5;
    }
    clear_table();
    if (!skip_to_header(f.get())) return fail_with_message(path, kProbeNoHeader);
    return read_entries(f.get(), path);
  } catch (const std::bad_alloc&) {
    return 7;
  } catch (...) {
    return 6;
  }
}
