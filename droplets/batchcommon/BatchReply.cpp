// Writing batch replies (see BatchReply.h). The bytes are exactly those of
// one SendStrWithCr call per line; only the number of send calls differs.
#include "BatchReply.h"

#include "Proxy.h"

namespace {

// Collected bytes beyond which the reply is sent on.
constexpr size_t kFlushThreshold = 16 * 1024;

}  // namespace

BatchReply::BatchReply(int socket) : socket_(socket) {}

BatchReply::~BatchReply() { Flush(); }

void BatchReply::Header() {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) {
    failed_ = true;
    return;
  }
  proxy->SendHTTPResponseHeader(socket_, MIME_URLENCODED);
}

void BatchReply::Line(const std::string& text) {
  pending_ += text;
  pending_ += '\n';
  if (pending_.size() >= kFlushThreshold) Flush();
}

void BatchReply::Pair(const std::string& name, const std::string& value) {
  Line(name);
  Line(value.empty() ? "\"\"" : value);
}

void BatchReply::RecordError(const std::string& word) { Line("\n\n" + word); }

void BatchReply::LineError(const std::string& word) {
  EmptyLine();
  Line(word);
}

void BatchReply::Detail(const std::string& sentence) {
  if (sentence.empty()) return;
  std::string line = sentence;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  Line(line);
}

void BatchReply::Flush() {
  if (pending_.empty()) return;
  Proxy* proxy = GetProxy();
  if (!failed_ && (proxy == nullptr || proxy->SendString(socket_, pending_.c_str()) != 0)) failed_ = true;
  pending_.clear();
}
