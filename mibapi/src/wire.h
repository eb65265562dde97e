/*
 * The MIB API's messages on the wire: building one to send (header, object
 * identifiers, text part or typed fields) and reading a received one without
 * trusting it.  A received message is only ever looked at through a MessageView,
 * which exists only when the header is complete and the object identifiers that the
 * header announces lie inside the message; its text stops at the first NUL or at the
 * end of the message, whichever comes first.  Words are little-endian.
 */
#ifndef PARLANE_MIBAPI_WIRE_H
#define PARLANE_MIBAPI_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mibapi.h"

namespace parlane::mibapi {

inline constexpr std::size_t kHeaderSize = MIB_HEADER_SIZE;
inline constexpr std::uint8_t kVersion = MIB_MSG_VERSION;

// Offsets of the header words.
inline constexpr std::size_t kOffInvoke = 4;
inline constexpr std::size_t kOffConnection = 8;
inline constexpr std::size_t kOffCount = 12;
inline constexpr std::size_t kOffTime = 16;

void put_u32(char* p, std::uint32_t v);
std::uint32_t get_u32(const char* p);

// A message being built; the connection identifier and the time are stamped when
// it is sent.
class OutMessage {
 public:
  OutMessage(std::uint8_t type, std::uint8_t response, std::uint32_t invoke);
  // Appends one identifier of id_length bytes and counts it (null: nothing).
  void add_object_id(const unsigned char* oid, int id_length);
  // Appends text, with its terminator.
  void add_text(std::string_view text);
  // Appends a typed field: 4-byte tag (value in the first byte), 4-byte length, bytes.
  void add_field(std::uint8_t tag, std::string_view bytes);
  // A typed field holding text and its terminator.
  void add_text_field(std::uint8_t tag, std::string_view text);
  void set_invoke(std::uint32_t invoke);
  void stamp(std::uint16_t connection_id);
  std::vector<char>& bytes() { return bytes_; }

 private:
  std::vector<char> bytes_;
  std::uint32_t count_ = 0;
};

// The connect message: flags, identifier length, port name length, invoke identifier
// in their own places; the port name follows unterminated.
std::vector<char> connect_message(int flags, int id_length, std::string_view port,
                                  std::uint32_t invoke);

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using MallocPtr = std::unique_ptr<char, FreeDeleter>;

// A received message as the transport handed it over.
struct InMessage {
  MallocPtr bytes;
  std::uint32_t length = 0;

  bool has_header() const { return bytes && length >= kHeaderSize; }
  // The type byte, or -1 for an empty message.
  int first_byte() const { return bytes && length > 0 ? static_cast<unsigned char>(bytes.get()[0]) : -1; }
};

struct MessageView {
  std::uint8_t type = 0;
  std::uint8_t response = 0;
  std::uint32_t invoke = 0;
  std::uint32_t connection = 0;
  std::uint32_t count = 0;
  const unsigned char* oids = nullptr;  // count * id_length bytes
  std::size_t text_offset = 0;          // from the start of the message
  bool has_text = false;                // bytes follow the identifiers
  std::string_view text;                // up to the first NUL or the end

  const unsigned char* oid(std::size_t i, int id_length) const {
    return oids + i * static_cast<std::size_t>(id_length);
  }
};

// Null when the header is incomplete or the identifiers run past `length`.
std::optional<MessageView> view_message(const char* bytes, std::size_t length, int id_length);
std::optional<MessageView> view_message(const InMessage& m, int id_length);
// A message handed out by MIBReceive (its capacity word bounds it).
std::optional<MessageView> view_message(const MIBMessage* m, int id_length);

// The result code of an error message's "msg MIB.ServiceError(... resultCode N ...)".
std::optional<unsigned> service_error_code(std::string_view text);

// The "operation-value" of a CMIP text as a number, if it has one.
std::optional<long> operation_value(std::string_view text);

// A decimal number of at most 10 digits that fits an unsigned int.
std::optional<unsigned> parse_unsigned(std::string_view digits);

}  // namespace parlane::mibapi

#endif
