/*
 * Reporting side of the message facility: the message table, the log file that is
 * opened and closed around every report, pt_msg / pt_error / pt_trace, the trace
 * switches, probe identifiers and the hex dump of data items.
 * Each report is composed in memory first and then written in one piece to each of
 * its destinations, so a destination that fails cannot cut a report in half.
 * Message texts are expanded by a formatter that only knows "%s", never by printf,
 * so a text from the error file can never read arguments that were not passed.
 */
#include "pt_msg.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "pt_internal.h"
// Header-only; util/ is not among this library's include directories.
#include "StringFormat.h"

extern "C" {
// Each category holds a blank until SetTraceCategory stores 'Y' or ClearTraceCategory stores 'N';
// pt_trace_enabled reads only the low bit of this character.
char Trace_Category_Enablement[PT_TRACE_CATEGORIES] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                       ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// Heap copy made by strdup in reset_log_file, which frees the previous copy; it stays set after
// logging is stopped, so restart_file_logging can reuse it.
char* logFile = nullptr;
}

namespace parlane::pt {
namespace {

constexpr const char* kDefaultApplName = "Quillet";
constexpr int kLogOpenRetries = 5;

// Process-wide state; a table slot with no value makes pt_message_text return null, and slot 0
// always holds kSuccessText because clear_table skips it.
struct FacilityState {
  std::array<std::optional<std::string>, PT_MSG_TABLE_SIZE> table{};
  std::string appl_name = kDefaultApplName;
  bool logging = false;
  unsigned retry_wait_ms = 1000;
  FacilityState() { table[0] = kSuccessText; }
};

// Built on first use, so every path reaches the same instance without a separate init call.
FacilityState& state() {
  static FacilityState s;
  return s;
}

// Slot 0 is also the name returned for category 0 and for any category outside the list.
const char* const kCategoryNames[] = {
    "NOT a Valid Category", "External Messages", "ACF", "ACSE", "Access Control",
    "Encode/Decode", "CMISE", "Discrimination", "Dispatcher", "Directory",
    "MIB Controller", "Halvex Port", "Presentation", "Replication", "Session",
    "Transport", "Utilities", "Received TCP Messages", "Sent TCP Messages",
    "Postmaster", "Received XTI Messages", "Sent XTI Messages",
    "Received MIB Messages", "Sent MIB Messages"};
constexpr int kNamedCategories = sizeof(kCategoryNames) / sizeof(kCategoryNames[0]);

// Source-module names of the probe table; entries without a module are "MODnnn".
const char* const kToolkitModules[] = {
    "EDBT_C", "EDBD_C", "EDCV_C", "EDCY_C", "EDDC_C", "EDDC_C2", "EDDC_C3",
    "EDEN_C", "EDEN_C2", "EDIT_C", "EDIN_C", "EDIN_C2", "EDLK_C", "EDMD_C",
    "EDDU_C", "EDPD_C", "EDUN_C", "EDST_C", "EDTM_C", "EDTS_C", "EDUI_C",
    "EDUI_C2", "EDUI_C3", "EDUO_C", "EDVS_C"};
// Module index 16 names the first toolkit module, so 16 gives "EDBT_C" and 17 gives "EDBD_C".
constexpr int kFirstToolkitModule = 16;
constexpr int kToolkitModuleCount = sizeof(kToolkitModules) / sizeof(kToolkitModules[0]);

// Indices outside the named range print as three digits, e.g. 3 gives "MOD003"; callers mask the
// index to 0..255, so "MOD255" plus its terminator fits the 8-byte buffer.
std::string probe_module_name(unsigned index) {
  const int i = static_cast<int>(index) - kFirstToolkitModule;
  if (i >= 0 && i < kToolkitModuleCount) return kToolkitModules[i];
  char buf[8];
  std::snprintf(buf, sizeof buf, "MOD%03u", index);
  return buf;
}

// ctime text of now, without its newline.
std::string time_stamp() {
  const std::time_t now = std::time(nullptr);
  char buf[64] = {};
  // ctime_r needs at least 26 bytes; 64 leaves room for any result.
  if (ctime_r(&now, buf) == nullptr) return "(no time)";
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Flushing after each piece keeps a report from sitting in the stream buffer when the file is
// closed by another path or the process stops.
void write_all(std::FILE* f, const std::string& text) {
  if (f == nullptr || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// Opens a log file for appending, retrying kLogOpenRetries more times.
std::FILE* open_log(const char* path) {
  if (path == nullptr) return nullptr;
  for (int attempt = 0;; ++attempt) {
    if (std::FILE* f = std::fopen(path, "a")) return f;
    if (attempt == kLogOpenRetries) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(state().retry_wait_ms));
  }
}

// Appends text to a log file (by default the current one); false when it cannot
// be opened.
bool append_to_log(const std::string& text, const char* path = logFile) {
  std::FILE* f = open_log(path);
  if (f == nullptr) return false;
  write_all(f, text);
  std::fclose(f);
  return true;
}

// Writes a report to the log when logging is on and the log opens, else to stderr.
void emit_log_or_stderr(const std::string& text) {
  // Unlike pt_msg, which writes to both, error and trace reports go to exactly one destination:
  // the log when it can be opened, otherwise stderr.
  if (state().logging && append_to_log(text)) return;
  write_all(stderr, text);
}

// Expands the "%s" conversions of a message text; missing, null and empty
// arguments print as "(null)".
std::string expand_message(const std::string& text, const std::vector<const char*>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      const char* a = next < args.size() ? args[next] : nullptr;
      ++next;
      out += (a != nullptr && *a != '\0') ? a : "(null)";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Each 16-byte line shows hex bytes in groups of four separated by two blanks, then the bytes
// between '<' and '>' with non-printables as '.'. A 5-byte item gives one line whose unused hex
// and text positions are padded with blanks so the columns line up.
std::string hexdump_text(const void* data, int length) {
  static constexpr const char* kFirst = "                  -> ";
  static constexpr const char* kNext = "                  ";
  if (data == nullptr || length <= 0) return std::string(kFirst) + "... zero length hexdata\n";
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Lengths above 65535 are dumped only up to 65535 bytes.
  const int n = length > 0xFFFF ? 0xFFFF : length;
  std::string out;
  for (int line = 0; line < n; line += 16) {
    out += line == 0 ? kFirst : kNext;
    for (int i = 0; i < 16; ++i) {
      if (i > 0 && i % 4 == 0) out += "  ";
      if (line + i < n) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[line + i]);
        out += hex;
      } else {
        out += "  ";
      }
    }
    out += "  <";
    for (int i = 0; i < 16; ++i) {
      if (line + i >= n) {
        out += ' ';
      } else {
        const unsigned char c = bytes[line + i];
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
      }
    }
    out += ">\n";
  }
  return out;
}

std::string dump_items(int count, const pt_item* items) {
  std::string out;
  for (int i = 0; i < count; ++i) out += hexdump_text(items[i].data, items[i].length);
  return out;
}

// Negative counts become 0 and large ones PT_MAX_DATA_ITEMS, so callers never read more variadic
// pairs than this.
int clamp_count(int count) {
  if (count < 0) return 0;
  return count > PT_MAX_DATA_ITEMS ? PT_MAX_DATA_ITEMS : count;
}

// Reads up to PT_MAX_DATA_ITEMS (int length, const void*) pairs from ap.
std::vector<pt_item> read_items(int count, va_list ap) {
  std::vector<pt_item> items;
  const int n = clamp_count(count);
  for (int i = 0; i < n; ++i) {
    pt_item item{};
    item.length = va_arg(ap, int);
    item.data = va_arg(ap, const void*);
    items.push_back(item);
  }
  return items;
}

bool valid_category(int n) { return n >= 0 && n < PT_TRACE_CATEGORIES; }

// Returns 5 when the log cannot be opened. An empty or null name falls back to the stored
// application name.
int log_banner(const char* what, const char* appl_name, const char* path = logFile) {
  const std::string name = (appl_name != nullptr && *appl_name != '\0') ? appl_name : state().appl_name;
  // The banner carries the ctime text with its own newline, then one more.
  const std::string text =
      orv::FormatString("\n\n%s Error logging for %s on %s\n\n", what, name.c_str(), time_stamp().c_str());
  return append_to_log(text, path) ? 0 : 5;
}

}  // namespace

void clear_table() {
  auto& t = state().table;
  for (std::size_t i = 1; i < t.size(); ++i) t[i].reset();
}

void set_entry(int n, std::string text) {
  if (n < 1 || n >= PT_MSG_TABLE_SIZE) return;
  state().table[static_cast<std::size_t>(n)] = std::move(text);
}

void set_log_retry_wait_ms(unsigned ms) { state().retry_wait_ms = ms; }

}  // namespace parlane::pt

using namespace parlane::pt;

extern "C" {

// Both out parameters are zeroed before anything can fail. The error file is always read and the
// log always reset; the error-file result takes precedence over the log result when both fail.
int pt_msg_init(const char* log_path, const char* appl_name, const char* error_file, int* out1,
                int* out2) {
  if (out1 != nullptr) *out1 = 0;
  if (out2 != nullptr) *out2 = 0;
  try {
    state().appl_name = (appl_name != nullptr && *appl_name != '\0') ? appl_name : kDefaultApplName;
  } catch (...) {
    return 7;
  }
  const int file_result = read_error_file(error_file != nullptr ? error_file : "qlerrors.txt");
  const int log_result = reset_log_file(log_path, state().appl_name.c_str());
  return file_result != 0 ? file_result : log_result;
}

// A null path only switches logging off and keeps logFile. Logging stays off until the banner has
// been written to the new path, so a failed banner leaves logging off and logFile unchanged.
int reset_log_file(const char* path, const char* appl_name) {
  if (path == nullptr) {
    state().logging = false;
    return 0;
  }
  state().logging = false;
  if (log_banner("Begin", appl_name, path) != 0) return 5;
  char* copy = strdup(path);
  if (copy == nullptr) return 7;
  std::free(logFile);
  logFile = copy;
  state().logging = true;
  return 0;
}

// Logging is turned off before the banner, so the banner is still appended to logFile directly.
// The result is 0 even when the banner cannot be written.
int stop_file_logging(const char* appl_name) {
  state().logging = false;
  if (logFile != nullptr) log_banner("Stopping", appl_name);
  return 0;
}

// Needs a path from an earlier reset_log_file; logging is turned back on only after the banner
// reaches that file.
int restart_file_logging(const char* appl_name) {
  if (logFile == nullptr) return 5;
  if (log_banner("Re-Starting", appl_name) != 0) return 5;
  state().logging = true;
  return 0;
}

// The first "%s" of every text receives the application name, and the caller's count strings
// follow, capped at PT_MAX_MSG_ARGS. Numbers outside 0..PT_LAST_MESSAGE, or with no stored text,
// report "Couldn't issue message number". The report always reaches stderr and also the log while
// logging is on.
void pt_msg(int number, int probe, int count, ...) {
  try {
    std::vector<const char*> args{state().appl_name.c_str()};
    va_list ap;
    va_start(ap, count);
    const int n = count < 0 ? 0 : (count > PT_MAX_MSG_ARGS ? PT_MAX_MSG_ARGS : count);
    for (int i = 0; i < n; ++i) args.push_back(va_arg(ap, const char*));
    va_end(ap);

    std::string text = orv::FormatString("\n%s - %s:%d\n - ", time_stamp().c_str(), format_probeid(probe), number);
    const char* body = (number >= 0 && number <= PT_LAST_MESSAGE) ? pt_message_text(number) : nullptr;
    if (body == nullptr) {
      text += orv::FormatString("Couldn't issue message number %d.\n", number);
    } else {
      text += expand_message(body, args);
    }
    if (state().logging) append_to_log(text);
    write_all(stderr, text);
  } catch (...) {
    // A report must never fail its caller.
  }
}

// A number with no text gets the "Could not issue" header. A number up to PT_LAST_MESSAGE names
// only the message. Higher numbers print the probe, number and stored text, with the text passed
// as a "%s" argument so its own '%' signs are not expanded.
void pt_error_items(int number, int probe, int count, const pt_item* items) {
  try {
    const int n = items == nullptr ? 0 : clamp_count(count);
    const std::string when = time_stamp();
    const char* appl = state().appl_name.c_str();
    const char* body = pt_message_text(number);
    std::string text;
    if (body == nullptr) {
      text = orv::FormatString("\n%s - %s - Could not issue text for error %d\n", when.c_str(), appl, number);
    } else if (number <= PT_LAST_MESSAGE) {
      text = orv::FormatString("\n%s - %s - Error called for Message %d\n", when.c_str(), appl, number);
    } else {
      // The only difference between the two forms is a trailing blank before the newline when data
      // items follow.
      text = orv::FormatString(n > 0 ? "\n%s - %s:%-15s:%3d %c\n - %s \n" : "\n%s - %s:%-15s:%3d %c\n - %s\n",
                               when.c_str(), appl, format_probeid(probe), number, 'E', body);
    }
    text += dump_items(n, items);
    emit_log_or_stderr(text);
  } catch (...) {
  }
}

// Converts the variadic pairs into items first, so pt_error_items serves both entry points.
void pt_error(int number, int probe, int count, ...) {
  try {
    va_list ap;
    va_start(ap, count);
    const std::vector<pt_item> items = read_items(count, ap);
    va_end(ap);
    pt_error_items(number, probe, static_cast<int>(items.size()), items.data());
  } catch (...) {
  }
}

void pt_trace_items(int category, int probe, int count, const pt_item* items) {
  try {
    const int n = items == nullptr ? 0 : clamp_count(count);
    std::string text;
    if (n > 0) {
      text = orv::FormatString("\nTrace %s - %s:%s, %d data items:\n", time_stamp().c_str(),
                               pt_category_name(category), format_probeid(probe), n);
    } else {
      text = orv::FormatString("\nTrace %s - %s:%s: no additional data\n", time_stamp().c_str(),
                               pt_category_name(category), format_probeid(probe));
    }
    text += dump_items(n, items);
    emit_log_or_stderr(text);
  } catch (...) {
  }
}

void pt_trace(int category, int probe, int count, ...) {
  try {
    va_list ap;
    va_start(ap, count);
    const std::vector<pt_item> items = read_items(count, ap);
    va_end(ap);
    pt_trace_items(category, probe, static_cast<int>(items.size()), items.data());
  } catch (...) {
  }
}

// Sends five items: one type byte, 8 bytes at owner (none if null), the link cut to 16 bits, the
// length as 32 bits, then the data. The numbers are dumped in host byte order.
void pt_trace_msg(int category, int probe, int msg_type, const void* owner, int link, int length,
                  const void* data) {
  const unsigned char type_byte = static_cast<unsigned char>(msg_type);
  const auto link16 = static_cast<uint16_t>(link);
  const auto length32 = static_cast<int32_t>(length);
  const pt_item items[5] = {
      {1, &type_byte},
      {owner != nullptr ? 8 : 0, owner},
      {2, &link16},
      {4, &length32},
      {data != nullptr ? length : 0, data},
  };
  pt_trace_items(category, probe, 5, items);
}

int SetTraceCategory(int n) {
  if (!valid_category(n)) return PT_ERR_BAD_CATEGORY;
  Trace_Category_Enablement[n] = 'Y';
  return 0;
}

int ClearTraceCategory(int n) {
  if (!valid_category(n)) return PT_ERR_BAD_CATEGORY;
  Trace_Category_Enablement[n] = 'N';
  return 0;
}

// Relies on ASCII: 'Y' (0x59) gives 1, while 'N' (0x4E) and the initial blank (0x20) give 0.
int pt_trace_enabled(int n) { return valid_category(n) ? (Trace_Category_Enablement[n] & 1) : 0; }

// Bits 6..13 of the probe select the module and the low 6 bits give the number. Module names
// ending in '2' add 64 and names ending in '3' add 128. For example, module 21 ("EDDC_C2") with
// number 5 gives "(EDDC_C2/45)". The static buffer is overwritten by each call.
const char* format_probeid(int probe) {
  static char buffer[32];
  const auto bits = static_cast<uint32_t>(probe);
  const std::string name = probe_module_name((bits >> 6) & 0xFFu);
  unsigned number = bits & 0x3Fu;
  if (name.compare(0, 3, "MOD") != 0) {
    if (name.back() == '2') number += 64;
    if (name.back() == '3') number += 128;
  }
  std::snprintf(buffer, sizeof buffer, "(%s/%02X)", name.c_str(), number);
  return buffer;
}

// The pointer stays valid only until pt_msg_init stores a new name.
const char* get_appl_name(void) { return state().appl_name.c_str(); }

const char* pt_message_text(int number) {
  if (number < 0 || number >= PT_MSG_TABLE_SIZE) return nullptr;
  const auto& entry = state().table[static_cast<std::size_t>(number)];
  return entry ? entry->c_str() : nullptr;
}

// Category 0 and any out-of-range value return the slot 0 name.
const char* pt_category_name(int n) {
  return (n > 0 && n < kNamedCategories) ? kCategoryNames[n] : kCategoryNames[0];
}

// write_all ignores a null stream, so nothing is written in that case.
void pt_hexdump(FILE* stream, const void* data, int length) {
  try {
    write_all(stream, hexdump_text(data, length));
  } catch (...) {
  }
}

}  // extern "C"
