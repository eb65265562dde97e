/*
 * Building and reading MIB API messages (see wire.h).  Lengths taken from a received
 * message are checked in 64-bit arithmetic before anything is read, so an identifier
 * count of 2^32-1 cannot wrap an offset back inside the buffer.
 */
#include "wire.h"

#include <chrono>
#include <cstring>

#include "mibsupport.h"

namespace parlane::mibapi {

// Writes v least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01, the
// little-endian order that every header word and typed field uses.
void put_u32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// Reads the same order back: it starts at p[3] and shifts left, so p[0] ends up as the lowest
// byte, and get_u32 undoes put_u32.
std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The header starts zero-filled, so byte 3 and the connection, count and time words stay zero
// until add_object_id or stamp writes them.
OutMessage::OutMessage(std::uint8_t type, std::uint8_t response, std::uint32_t invoke)
    : bytes_(kHeaderSize, '\0') {
  bytes_[0] = static_cast<char>(type);
  bytes_[1] = static_cast<char>(kVersion);
  bytes_[2] = static_cast<char>(response);
  put_u32(&bytes_[kOffInvoke], invoke);
}

// After each append the count word is rewritten, so the header always announces exactly the
// identifiers present. A null oid adds nothing and leaves the count alone. oid must have id_length
// readable bytes.
void OutMessage::add_object_id(const unsigned char* oid, int id_length) {
  if (oid == nullptr) return;
  bytes_.insert(bytes_.end(), oid, oid + id_length);
  put_u32(&bytes_[kOffCount], ++count_);
}

void OutMessage::add_text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back('\0');
}

// The tag goes out as a whole word, so its byte lands first and three zero bytes follow. The
// length word counts only the field's bytes.
void OutMessage::add_field(std::uint8_t tag, std::string_view field) {
  char word[4];
  put_u32(word, tag);
  bytes_.insert(bytes_.end(), word, word + 4);
  put_u32(word, static_cast<std::uint32_t>(field.size()));
  bytes_.insert(bytes_.end(), word, word + 4);
  bytes_.insert(bytes_.end(), field.begin(), field.end());
}

// The stored length includes the terminator: "ab" gives a length of 3.
void OutMessage::add_text_field(std::uint8_t tag, std::string_view text) {
  std::string terminated(text);
  terminated.push_back('\0');
  add_field(tag, terminated);
}

namespace {
std::uint32_t seconds_since_1970() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}
}  // namespace

void OutMessage::set_invoke(std::uint32_t invoke) { put_u32(&bytes_[kOffInvoke], invoke); }

// The 16-bit connection identifier fills a full word, so its upper two bytes are zero.
void OutMessage::stamp(std::uint16_t connection_id) {
  put_u32(&bytes_[kOffConnection], connection_id);
  put_u32(&bytes_[kOffTime], seconds_since_1970());
}

// Uses the header slots differently from OutMessage: the flags go in the invoke word, id_length
// and the port length each take one byte at offsets 8 and 9, and the invoke identifier goes in the
// count word. The port length byte only holds sizes up to 255.
std::vector<char> connect_message(int flags, int id_length, std::string_view port,
                                  std::uint32_t invoke) {
  std::vector<char> m(kHeaderSize, '\0');
  m[0] = static_cast<char>(MIB_MSG_CONNECT);
  m[1] = static_cast<char>(kVersion);
  put_u32(&m[kOffInvoke], static_cast<std::uint32_t>(flags));
  m[kOffConnection] = static_cast<char>(id_length);
  m[kOffConnection + 1] = static_cast<char>(port.size());
  put_u32(&m[kOffCount], invoke);
  put_u32(&m[kOffTime], seconds_since_1970());
  m.insert(m.end(), port.begin(), port.end());
  return m;
}

// Checking length >= kHeaderSize first keeps length - kHeaderSize from wrapping. The product is
// taken in 64 bits: a count of 0xFFFFFFFF with id_length 4 gives about 1.7e10, which exceeds any
// remainder, so the call returns null. strnlen is bounded by the bytes left, so text without a NUL
// stops at the end of the message. When the message ends right after the identifiers, has_text is
// false and text is empty.
std::optional<MessageView> view_message(const char* bytes, std::size_t length, int id_length) {
  if (bytes == nullptr || length < kHeaderSize || id_length < 1) return std::nullopt;
  MessageView v;
  v.type = static_cast<std::uint8_t>(bytes[0]);
  v.response = static_cast<std::uint8_t>(bytes[2]);
  v.invoke = get_u32(bytes + kOffInvoke);
  v.connection = get_u32(bytes + kOffConnection);
  v.count = get_u32(bytes + kOffCount);
  const std::uint64_t oid_bytes = std::uint64_t{v.count} * static_cast<std::uint64_t>(id_length);
  if (oid_bytes > length - kHeaderSize) return std::nullopt;
  v.oids = reinterpret_cast<const unsigned char*>(bytes + kHeaderSize);
  v.text_offset = kHeaderSize + static_cast<std::size_t>(oid_bytes);
  v.has_text = v.text_offset < length;
  if (v.has_text) {
    const char* t = bytes + v.text_offset;
    v.text = std::string_view(t, ::strnlen(t, length - v.text_offset));
  }
  return v;
}

std::optional<MessageView> view_message(const InMessage& m, int id_length) {
  return view_message(m.bytes.get(), m.length, id_length);
}

// The capacity includes one unsigned int ahead of the header. The bound is therefore capacity
// minus that word, and the capacity must be large enough for that word plus a whole header.
std::optional<MessageView> view_message(const MIBMessage* m, int id_length) {
  if (m == nullptr || m->capacity < sizeof(unsigned int) + kHeaderSize) return std::nullopt;
  const char* start = reinterpret_cast<const char*>(&m->header);
  return view_message(start, m->capacity - sizeof(unsigned int), id_length);
}

// Ten digits at most is 9,999,999,999, which fits 64 bits, so the range check afterwards is exact.
// "4294967296" fails the range check, "99999999999" fails the length check, and empty text, signs
// or spaces are refused.
std::optional<unsigned> parse_unsigned(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<unsigned>(v);
}

namespace {
// The value of `label` inside text[0, n) as a view, if present.
std::optional<std::string_view> find_value(const char* text, std::size_t n, const char* label) {
  const char* value = nullptr;
  int length = 0;
  // Any nonzero result from MIBFindValue is treated as the label being absent.
  if (MIBFindValue(text, static_cast<int>(n), label, &value, &length) != 0) return std::nullopt;
  return std::string_view(value, static_cast<std::size_t>(length));
}
}  // namespace

// The search narrows step by step: first "msg MIB." anywhere in the text, then the ServiceError
// value after it, then resultCode inside that value. For "msg MIB.ServiceError(resultCode 55)" the
// digits parsed are those of resultCode. A code of 0 comes back as 0, and the caller decides what
// it means.
std::optional<unsigned> service_error_code(std::string_view text) {
  constexpr std::string_view kMsg = "msg MIB.";
  const std::size_t at = text.find(kMsg);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + kMsg.size());
  const auto error = find_value(rest.data(), rest.size(), "ServiceError");
  if (!error) return std::nullopt;
  const auto code = find_value(error->data(), error->size(), "resultCode");
  if (!code) return std::nullopt;
  return parse_unsigned(*code);
}

// Only plain decimal digits that fit an unsigned int count as a value. The number is then widened
// to long.
std::optional<long> operation_value(std::string_view text) {
  const auto v = find_value(text.data(), text.size(), "operation-value");
  if (!v) return std::nullopt;
  const auto n = parse_unsigned(*v);
  if (!n) return std::nullopt;
  return static_cast<long>(*n);
}

}  // namespace parlane::mibapi
