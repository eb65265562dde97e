/*
 * Tests of the reporting calls: the exact layout of pt_msg, pt_error and pt_trace
 * reports (time stamps replaced by "TIME"), argument limits, the hex dump, probe
 * identifiers, trace switches, and where reports go when the log file is on, off or
 * cannot be opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pt_internal.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace asn1_test;

namespace {

// Tests of the pt reporting calls. SetUp writes a small error file under the header "Quillet" with
// entries 1, 2, 50, 300 and 999, and initializes with the application name App. Every test then
// captures stderr or the log file and compares them after normalize_time. All reports use kProbe,
// which prints as "(EDMD_C/05)". SetUp sets the log retry wait to 0. TearDown drops the log file,
// reloads the project error file and restores the wait to 1000, so later tests find the default
// state.
const int kProbe = PT_PROBE(PT_MOD_EDMD, 5);

// Builds one error-file line with the number zero-padded to three digits, e.g. entry(2, t) gives
// "QL 002 E " followed by t and a newline.
std::string entry(int number, const std::string& text) {
  char head[16];
  std::snprintf(head, sizeof head, "QL %03d E ", number);
  return std::string(head) + text + "\n";
}

class ReportTest : public testing::Test {
 protected:
  void SetUp() override {
    parlane::pt::set_log_retry_wait_ms(0);
    const std::string path = dir.file("errors.txt");
    // Entry 1 has eleven %s: the first takes the application name and the other ten take the
    // arguments.
    write_file(path, "Quillet\n" + entry(1, "%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s") +
                         entry(2, "%s: file %d not found") + entry(50, "Fifty went wrong") +
                         entry(300, "Three hundred went wrong") + entry(999, "last"));
    // An ASSERT inside the lambda can only return from the lambda, not from SetUp.
    capture_stderr([&] { ASSERT_EQ(pt_msg_init(nullptr, "App", path.c_str(), nullptr, nullptr), 0); });
  }
  void TearDown() override {
    reset_log_file(nullptr, nullptr);
    pt_msg_init(nullptr, nullptr, project_error_file().c_str(), nullptr, nullptr);
    parlane::pt::set_log_retry_wait_ms(1000);
  }
  TempDir dir;
};

TEST_F(ReportTest, MessageWithTenArgumentsPrintsOnlyEight) {
  const std::string err = capture_stderr([] {
    // Ten arguments are passed but only eight are printed, so the last two %s slots show "(null)".
    pt_msg(1, kProbe, 10, "a", "b", "c", "d", "e", "f", "g", "h", "i", "j");
  });
  EXPECT_EQ(normalize_time(err), "\nTIME - (EDMD_C/05):1\n - App|a|b|c|d|e|f|g|h|(null)|(null)\n");
}

struct MsgCase {
  const char* name;
  int number;
  std::vector<const char*> args;
  std::string expected;
};

TEST_F(ReportTest, MessageLayouts) {
  const std::vector<MsgCase> cases = {
      {"conversions all take strings", 2, {"42"}, "\nTIME - (EDMD_C/05):2\n - App: file 42 not found\n"},
      {"null and empty arguments", 2, {""}, "\nTIME - (EDMD_C/05):2\n - App: file (null) not found\n"},
      {"number above 42", 50, {}, "\nTIME - (EDMD_C/05):50\n - Couldn't issue message number 50.\n"},
      {"negative number", -3, {}, "\nTIME - (EDMD_C/05):-3\n - Couldn't issue message number -3.\n"},
      {"success text", 0, {}, "\nTIME - (EDMD_C/05):0\n - SUCCESS - (this should never be printed.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = capture_stderr([&] {
      if (c.args.empty()) {
        pt_msg(c.number, kProbe, 0);
      } else {
        pt_msg(c.number, kProbe, 1, c.args[0]);
      }
    });
    EXPECT_EQ(normalize_time(err), c.expected);
  }
}

struct ErrorCase {
  const char* name;
  int number;
  std::vector<std::string> items;
  std::string expected;
};

TEST_F(ReportTest, ErrorLayouts) {
  // The probe is left-justified in 15 columns: 11 characters followed by 4 spaces.
  const std::string pad = "(EDMD_C/05)    ";  // %-15s
  // Data adds a space after the text and a hex-dump line. Number 50 prints as " 50", and its text
  // already ends with a newline. Message numbers and out-of-range numbers each get their own
  // header line.
  const std::vector<ErrorCase> cases = {
      {"error without data", 300, {}, "\nTIME - App:" + pad + ":300 E\n - Three hundred went wrong\n"},
      {"error with data", 300, {"abc"},
       "\nTIME - App:" + pad + ":300 E\n - Three hundred went wrong \n"
       "                  -> 616263                                  <abc             >\n"},
      {"two-digit number, text with its newline", 50, {}, "\nTIME - App:" + pad + ": 50 E\n - Fifty went wrong\n\n"},
      {"message number", 2, {"x"},
       "\nTIME - App - Error called for Message 2\n"
       "                  -> 78                                      <x               >\n"},
      {"beyond the table", 1000, {}, "\nTIME - App - Could not issue text for error 1000\n"},
      {"negative", -1, {}, "\nTIME - App - Could not issue text for error -1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = capture_stderr([&] {
      if (c.items.empty()) {
        pt_error(c.number, kProbe, 0);
      } else {
        // Each data item is passed as a length followed by a pointer.
        pt_error(c.number, kProbe, 1, static_cast<int>(c.items[0].size()), c.items[0].data());
      }
    });
    EXPECT_EQ(normalize_time(err), c.expected);
  }
}

TEST_F(ReportTest, ErrorPrintsAtMostNineDataItems) {
  const std::string err = capture_stderr([] {
    // Ten items are passed, and only the first nine are dumped.
    pt_error(300, kProbe, 10, 1, "1", 1, "2", 1, "3", 1, "4", 1, "5", 1, "6", 1, "7", 1, "8", 1, "9", 1, "X");
  });
  EXPECT_NE(err.find("<9"), std::string::npos);
  EXPECT_EQ(err.find("<X"), std::string::npos);
}

TEST(HexDump, ExactLayout) {
  const std::string bytes = std::string("ABCDEFGHIJKLMNOP") + std::string("\x01\x02 \xff", 4);
  testing::internal::CaptureStdout();
  pt_hexdump(stdout, bytes.data(), static_cast<int>(bytes.size()));
  pt_hexdump(stdout, "", 0);
  pt_hexdump(stdout, nullptr, 5);
  std::fflush(stdout);
  // Each line holds 16 bytes in four groups of four uppercase hex bytes, with an ASCII column 16
  // wide in which non-printing bytes show as '.'. Only the first line of a dump starts with "->",
  // and an empty or null buffer prints the zero-length line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "                  -> 41424344  45464748  494A4B4C  4D4E4F50  <ABCDEFGHIJKLMNOP>\n"
            "                  010220FF                                <.. .            >\n"
            "                  -> ... zero length hexdata\n"
            "                  -> ... zero length hexdata\n");
}

TEST_F(ReportTest, TraceLayouts) {
  // Category 5 prints as Encode/Decode and 8 as Dispatcher, while 40 has no name. A zero-length
  // item still gets its own line.
  const std::string with_items = capture_stderr([] { pt_trace(5, kProbe, 2, 2, "hi", 0, ""); });
  EXPECT_EQ(normalize_time(with_items),
            "\nTrace TIME - Encode/Decode:(EDMD_C/05), 2 data items:\n"
            "                  -> 6869                                    <hi              >\n"
            "                  -> ... zero length hexdata\n");
  const std::string without = capture_stderr([] { pt_trace(8, kProbe, 0); });
  EXPECT_EQ(normalize_time(without), "\nTrace TIME - Dispatcher:(EDMD_C/05): no additional data\n");
  const std::string bad_category = capture_stderr([] { pt_trace(40, kProbe, 0); });
  EXPECT_EQ(normalize_time(bad_category), "\nTrace TIME - NOT a Valid Category:(EDMD_C/05): no additional data\n");
}

TEST_F(ReportTest, TraceOfAMessageHeaderShowsFiveItems) {
  const unsigned char owner[8] = {0x55, 0x55, 0, 7, 1, 0, 0, 0};
  const std::string err = capture_stderr([&] { pt_trace_msg(8, kProbe, 3, owner, 101, 4, "data"); });
  // pt_trace_msg turns its arguments into five items: 3 as one byte, the 8-byte owner, 101 as two
  // little-endian bytes (65 00, shown as "e."), the length 4 as four bytes, and then the data.
  EXPECT_EQ(normalize_time(err),
            "\nTrace TIME - Dispatcher:(EDMD_C/05), 5 data items:\n"
            "                  -> 03                                      <.               >\n"
            "                  -> 55550007  01000000                      <UU......        >\n"
            "                  -> 6500                                    <e.              >\n"
            "                  -> 04000000                                <....            >\n"
            "                  -> 64617461                                <data            >\n");
}

struct ProbeCase {
  int probe;
  const char* text;
};

TEST(ProbeId, ModuleNamesAndNumbers) {
  // The second and third variants of a module show up in the printed number, e.g. EDDC2 with 1
  // prints /41 and EDUI3 with 2 prints /82. -1 shows how the value is split: module 255, number
  // 3F.
  const std::vector<ProbeCase> cases = {
      {PT_PROBE(PT_MOD_EDMD, 5), "(EDMD_C/05)"},
      {PT_PROBE(PT_MOD_EDBT, 0), "(EDBT_C/00)"},
      {PT_PROBE(PT_MOD_EDVS, 63), "(EDVS_C/3F)"},
      {PT_PROBE(PT_MOD_EDDC2, 1), "(EDDC_C2/41)"},
      {PT_PROBE(PT_MOD_EDUI3, 2), "(EDUI_C3/82)"},
      {PT_PROBE(PT_MOD_EDEN2, 0x3F), "(EDEN_C2/7F)"},
      {PT_PROBE(0, 1), "(MOD000/01)"},
      {PT_PROBE(2, 1), "(MOD002/01)"},  // "MOD" names are never raised
      {PT_PROBE(41, 10), "(MOD041/0A)"},
      {-1, "(MOD255/3F)"},
      {0, "(MOD000/00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(format_probeid(c.probe), c.text);
  }
}

TEST(TraceCategory, SwitchesAndLimits) {
  std::string before(Trace_Category_Enablement, PT_TRACE_CATEGORIES);
  // 25 and -1 are refused with 217 and leave the enablement bytes unchanged, while 24 is accepted
  // (779).
  EXPECT_EQ(SetTraceCategory(25), 217);
  EXPECT_EQ(SetTraceCategory(-1), 217);
  EXPECT_EQ(ClearTraceCategory(25), 217);
  EXPECT_EQ(std::string(Trace_Category_Enablement, PT_TRACE_CATEGORIES), before);

  EXPECT_EQ(pt_trace_enabled(5), 0);
  EXPECT_EQ(SetTraceCategory(5), 0);
  // Enablement is kept as the characters 'Y' and 'N' in Trace_Category_Enablement.
  EXPECT_EQ(Trace_Category_Enablement[5], 'Y');
  EXPECT_NE(pt_trace_enabled(5), 0);
  EXPECT_EQ(ClearTraceCategory(5), 0);
  EXPECT_EQ(Trace_Category_Enablement[5], 'N');
  EXPECT_EQ(pt_trace_enabled(5), 0);
  EXPECT_EQ(SetTraceCategory(24), 0);
  EXPECT_EQ(ClearTraceCategory(24), 0);
}

TEST_F(ReportTest, LogFileTakesErrorsAndCopiesMessages) {
  const std::string log = dir.file("stack.log");
  ASSERT_EQ(reset_log_file(log.c_str(), "App"), 0);
  EXPECT_EQ(normalize_time(read_file(log)), "\n\nBegin Error logging for App on TIME\n\n");

  const std::string err = capture_stderr([] {
    pt_error(300, kProbe, 0);
    pt_msg(2, kProbe, 1, "7");
  });
  const std::string msg = "\nTIME - (EDMD_C/05):2\n - App: file 7 not found\n";
  // With a log file open, the error goes only to the log, while the message appears on stderr and
  // is also copied to the log.
  EXPECT_EQ(normalize_time(err), msg);  // the error went to the log only
  EXPECT_EQ(normalize_time(read_file(log)), "\n\nBegin Error logging for App on TIME\n\n"
                                            "\nTIME - App:(EDMD_C/05)    :300 E\n - Three hundred went wrong\n" +
                                                msg);
}

TEST_F(ReportTest, StopAndRestartAppendTheirLines) {
  const std::string log = dir.file("stack.log");
  ASSERT_EQ(reset_log_file(log.c_str(), "App"), 0);
  EXPECT_EQ(stop_file_logging("App"), 0);
  const std::string err = capture_stderr([] { pt_error(300, kProbe, 0); });
  // While logging is stopped, errors go to stderr, and the log receives only the stop and restart
  // lines.
  EXPECT_NE(err.find("Three hundred"), std::string::npos);  // logging is off
  EXPECT_EQ(restart_file_logging("App"), 0);
  EXPECT_EQ(normalize_time(read_file(log)),
            "\n\nBegin Error logging for App on TIME\n\n"
            "\n\nStopping Error logging for App on TIME\n\n"
            "\n\nRe-Starting Error logging for App on TIME\n\n");
}

TEST_F(ReportTest, RestartWithoutAnyLogFileFails) {
  // logFile is released with std::free and cleared, so restart has no path to reopen and returns
  // 5.
  std::free(logFile);
  logFile = nullptr;
  EXPECT_EQ(restart_file_logging("App"), 5);
}

TEST_F(ReportTest, UnopenableLogSendsErrorsToStandardError) {
  const std::string log = dir.file("stack.log");
  ASSERT_EQ(reset_log_file(log.c_str(), "App"), 0);
  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);  // a directory cannot be opened for appending
  const std::string err = capture_stderr([] {
    pt_error(300, kProbe, 1, 3, "abc");
    pt_msg(2, kProbe, 1, "9");
  });
  // When the log cannot be opened for appending, both the error and the message fall back to
  // stderr.
  EXPECT_EQ(normalize_time(err),
            "\nTIME - App:(EDMD_C/05)    :300 E\n - Three hundred went wrong \n"
            "                  -> 616263                                  <abc             >\n"
            "\nTIME - (EDMD_C/05):2\n - App: file 9 not found\n");
}

TEST_F(ReportTest, UnwritableLogPathIsRefused) {
  const std::string good = dir.file("good.log");
  ASSERT_EQ(reset_log_file(good.c_str(), "App"), 0);
  const std::string log = dir.file("no/such/dir/stack.log");
  // A path that cannot be opened is refused with 5 and logging turns off, but the last good path
  // is kept.
  EXPECT_EQ(reset_log_file(log.c_str(), "App"), 5);
  const std::string err = capture_stderr([] { pt_error(300, kProbe, 0); });
  EXPECT_NE(err.find("Three hundred"), std::string::npos) << "logging is off";
  // Only a log that opened is remembered: restarting goes back to the good one.
  EXPECT_STREQ(logFile, good.c_str());
  EXPECT_EQ(restart_file_logging("App"), 0);
  capture_stderr([] { pt_error(300, kProbe, 0); });
  EXPECT_NE(read_file(good).find("Three hundred"), std::string::npos);
}

struct InitCase {
  const char* name;
  const char* appl;
  bool good_error_file;
  bool good_log;
  int result;
  const char* appl_after;
};

TEST_F(ReportTest, InitResultsAndApplicationName) {
  const std::string good_file = dir.file("errors.txt");
  const std::string good_log = dir.file("init.log");
  const std::string bad_log = dir.file("missing/init.log");
  const std::vector<InitCase> cases = {
      {"all good", "SNMP Server", true, true, 0, "SNMP Server"},
      {"null name", nullptr, true, true, 0, "Quillet"},
      {"empty name", "", true, true, 0, "Quillet"},
      {"bad log", "A", true, false, 5, "A"},
      {"missing error file wins over the log", "B", false, false, 5, "B"},
  };
  // The cases run in order, each re-initializing. A null or empty name falls back to the error
  // file's header "Quillet". A bad log or a missing error file returns 5, but the given name is
  // still stored, and both output arguments are set to 0 every time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out1 = -1, out2 = -1, result = -1;
    capture_stderr([&] {
      result = pt_msg_init(c.good_log ? good_log.c_str() : bad_log.c_str(), c.appl,
                           c.good_error_file ? good_file.c_str() : "/nonexistent/errors.txt", &out1, &out2);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out1, 0);
    EXPECT_EQ(out2, 0);
    EXPECT_STREQ(get_appl_name(), c.appl_after);
  }
}

}  // namespace
