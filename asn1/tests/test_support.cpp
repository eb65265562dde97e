/*
 * Implementation of the asn1 test helpers (see test_support.h).
 */
#include "test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "asn1_meta.h"

namespace asn1_test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the template is passed as the string's own
  // writable buffer; a failure throws runtime_error.
  std::string templ = (std::filesystem::temp_directory_path() / "asn1testXXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a directory that cannot be removed
  // is left behind without notice.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  // A new file rather than a truncated one: ext4 flushes truncated-and-rewritten
  // files to disk on close, which makes thousands of rewrites slow.
  std::remove(path.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string capture_stderr(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  // Flushed before capture ends so that output still held in the stdio buffer is part of the
  // result.
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

std::string normalize_time(const std::string& text) {
  static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(text, stamp, "TIME");
}

std::vector<int> message_numbers(const std::string& text) {
  // Report headers end in "):<number>\n - ".
  std::vector<int> out;
  // Each "):" starts a candidate. An optional minus and at least one digit must follow, and then
  // "\n - ". For "(x):-4\n - " the number is -4; a "):" without digits, or without that tail, is
  // skipped.
  for (std::size_t at = text.find("):"); at != std::string::npos; at = text.find("):", at + 2)) {
    std::size_t end = at + 2;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at + 2 || text.compare(end, 4, "\n - ") != 0) continue;
    out.push_back(std::stoi(text.substr(at + 2, end - at - 2)));
  }
  return out;
}

void unload_all_modules() {
  while (modules != nullptr) unloadmodule(modules);
  initmodules();
}

int open_fd_count() {
  // The count includes the "." and ".." entries and the descriptor that opendir itself holds, so
  // only differences between two calls mean anything. If the directory cannot be opened the result
  // is 0.
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

std::string project_error_file() { return std::string(PARLANE_SOURCE_DIR) + "/data/qlerrors.txt"; }

}  // namespace asn1_test
