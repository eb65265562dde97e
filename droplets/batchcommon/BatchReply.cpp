// Writing batch replies (see BatchReply.h). The bytes of a text reply are
// exactly those of one SendStrWithCr call per line; only the number of send
// calls differs. JSON text is written by nlohmann's library: each variable
// is dumped on its own as it comes, and the object around them is put
// together here.
#include "BatchReply.h"

#include <nlohmann/json.hpp>

#include "Proxy.h"

namespace {

// Collected bytes beyond which the reply is sent on.
constexpr size_t kFlushThreshold = 16 * 1024;

using JsonValue = nlohmann::ordered_json;

// Compact JSON text; bytes that are not UTF-8 become U+FFFD.
std::string Dump(const JsonValue& value) { return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace); }

bool IsUtf8(const std::string& text) {
  try {
    (void)JsonValue(text).dump();
    return true;
  } catch (const JsonValue::type_error&) {
    return false;
  }
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace

std::string JsonVariableText(const JsonVariable& variable) {
  JsonValue object = {{"oid", variable.oid}, {"name", variable.name}};
  if (variable.exception) {
    object["error"] = *variable.exception;
  } else if (IsUtf8(variable.value)) {
    object["type"] = variable.type;
    object["value"] = variable.value;
  } else {
    object["type"] = variable.type;
    object["value"] = Hex(variable.value);
    object["encoding"] = "hex";
  }
  return Dump(object);
}

struct BatchReply::JsonEnd {
  std::optional<std::string> error;
  std::optional<std::string> detail;
  std::optional<int> errorIndex;
  bool stopped = false;
  std::optional<std::string> lastOid;
};

BatchReply::BatchReply(int socket, ReplyFormat format)
    : socket_(socket), format_(format), end_(format == ReplyFormat::kJson ? std::make_unique<JsonEnd>() : nullptr) {}

BatchReply::~BatchReply() {
  if (Json()) EndJson();
  Flush();
}

void BatchReply::Header() {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) {
    failed_ = true;
    return;
  }
  // Collected, not sent: it leaves with the first block of the body, in one
  // send (a get's whole reply is one segment), the same bytes as two sends.
  pending_ = Proxy::HTTPResponseHeader(Json() ? MIME_JSON : MIME_URLENCODED) + pending_;
}

void BatchReply::Collect(const std::string& bytes) {
  pending_ += bytes;
  if (pending_.size() >= kFlushThreshold) Flush();
}

void BatchReply::Line(const std::string& text) {
  if (Json()) return;
  pending_ += text;
  pending_ += '\n';
  if (pending_.size() >= kFlushThreshold) Flush();
}

void BatchReply::Pair(const std::string& name, const std::string& value) {
  Line(name);
  Line(value.empty() ? "\"\"" : value);
}

void BatchReply::RecordError(const std::string& word, bool afterRecord) {
  if (Json()) {
    end_->error = word;
    return;
  }
  Line((afterRecord ? "\n" : "\n\n") + word);
}

void BatchReply::LineError(const std::string& word) {
  EmptyLine();
  Line(word);
}

void BatchReply::Detail(const std::string& sentence) {
  if (sentence.empty()) return;
  if (Json()) {
    end_->detail = sentence;
    return;
  }
  std::string line = sentence;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  Line(line);
}

void BatchReply::Variable(const JsonVariable& variable) {
  if (!Json()) return;
  Collect((variablesOpen_ ? "," : "{\"variables\":[") + JsonVariableText(variable));
  variablesOpen_ = true;
}

void BatchReply::ErrorIndex(int index) {
  if (Json()) end_->errorIndex = index;
}

void BatchReply::StoppedAfter(const std::optional<std::string>& lastOid) {
  if (!Json()) return;
  end_->stopped = true;
  end_->lastOid = lastOid;
}

// The members in a fixed order, after the variables when there are any or
// when the reply is one of variables (no error, or a walk that stopped).
void BatchReply::EndJson() {
  const JsonEnd& end = *end_;
  JsonValue members = JsonValue::object();
  if (end.error) members["error"] = *end.error;
  if (end.detail) members["detail"] = *end.detail;
  if (end.errorIndex) members["errorIndex"] = *end.errorIndex;
  if (end.stopped) members["stoppedAfter"] = end.lastOid ? JsonValue(*end.lastOid) : JsonValue(nullptr);
  const std::string text = Dump(members);  // "{}" or "{...}"
  if (!variablesOpen_ && end.error && !end.stopped) {
    Collect(text + "\n");
    return;
  }
  if (!variablesOpen_) Collect("{\"variables\":[");
  Collect("]" + (members.empty() ? std::string("}") : "," + text.substr(1)) + "\n");
}

void BatchReply::Flush() {
  if (pending_.empty()) return;
  Proxy* proxy = GetProxy();
  if (!failed_ && (proxy == nullptr || proxy->SendString(socket_, pending_.c_str()) != 0)) failed_ = true;
  pending_.clear();
}
