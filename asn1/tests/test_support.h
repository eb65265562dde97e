/*
 * Shared helpers of the asn1 tests: temporary directories, files, capture of the
 * standard error stream, time stamps replaced by "TIME" so that reports can be
 * compared byte for byte, and clean-up of the global module list.
 */
#ifndef PARLANE_ASN1_TEST_SUPPORT_H
#define PARLANE_ASN1_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace asn1_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Runs fn with standard error captured and returns what it wrote.
std::string capture_stderr(const std::function<void()>& fn);

// Replaces every ctime text ("Wed Jun 30 21:49:08 1993") by "TIME".
std::string normalize_time(const std::string& text);

// Numbers of the pt_msg reports in a captured text, in order.
std::vector<int> message_numbers(const std::string& text);

// Releases every loaded module and forgets the search table.
void unload_all_modules();

// Number of open file descriptors of this process.
int open_fd_count();

// Path of the project's error message file.
std::string project_error_file();

}  // namespace asn1_test

#endif
