// snmpattribute.cpp: the storage of an SNMPAttributeValue's texts.
//
// A text in the record's own storage (inline or its block) is released with
// the storage; any other text was allocated with array new by whoever set it
// and is released with array delete. Null texts are left alone.
#include "snmpattribute.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace {

// Whether text lies in [begin, begin + size) (a total order on pointers).
bool Within(const char* text, const char* begin, size_t size) {
  return !std::less<const char*>()(text, begin) && std::less<const char*>()(text, begin + size);
}

}  // namespace

SNMPAttributeValue::~SNMPAttributeValue() { CleanUp(); }

bool SNMPAttributeValue::Owns(const char* text) const {
  return Within(text, inline_, kInlineBytes) || (block_ != nullptr && Within(text, block_.get(), blockBytes_));
}

void SNMPAttributeValue::Release(char*& text) {
  if (text != nullptr && !Owns(text)) delete[] text;
  text = nullptr;
}

void SNMPAttributeValue::CleanUp() {
  Release(name);
  Release(value);
  Release(type);
  block_.reset();
  blockBytes_ = 0;
}

namespace {

// The bytes a kept text takes: itself, its zero byte, the padding up to least.
size_t Room(const std::optional<std::string_view>& text, size_t least) {
  return text ? std::max(text->size() + 1, least) : 0;
}

// Writes text zero-padded to room bytes at out (null for an absent text) and
// moves out past it.
char* Put(const std::optional<std::string_view>& text, size_t room, char*& out) {
  if (!text) return nullptr;
  char* at = out;
  if (!text->empty()) std::memcpy(at, text->data(), text->size());
  std::memset(at + text->size(), 0, room - text->size());
  out += room;
  return at;
}

}  // namespace

void SNMPAttributeValue::Keep(const Text& nameText, const Text& valueText, size_t valueBytes, const Text& typeText) {
  CleanUp();
  const size_t nameRoom = Room(nameText, 0);
  const size_t valueRoom = Room(valueText, valueBytes);
  const size_t typeRoom = Room(typeText, 0);
  const size_t total = nameRoom + valueRoom + typeRoom;
  char* out = inline_;
  if (total > kInlineBytes) {
    block_ = std::make_unique_for_overwrite<char[]>(total);
    blockBytes_ = total;
    out = block_.get();
  }
  name = Put(nameText, nameRoom, out);
  value = Put(valueText, valueRoom, out);
  type = Put(typeText, typeRoom, out);
}

void SNMPAttributeValue::MoveTo(SNMPAttributeValue& target) {
  target.CleanUp();
  std::memcpy(target.inline_, inline_, kInlineBytes);
  target.block_ = std::move(block_);
  target.blockBytes_ = blockBytes_;
  const std::array<char**, 3> from{&name, &value, &type};
  const std::array<char**, 3> to{&target.name, &target.value, &target.type};
  for (size_t i = 0; i < from.size(); ++i) {
    char* text = *from[i];
    // Inline texts sit at the same offset in the target's storage; a block
    // and texts set by the user move by pointer.
    *to[i] = text != nullptr && Within(text, inline_, kInlineBytes) ? target.inline_ + (text - inline_) : text;
    *from[i] = nullptr;
  }
  blockBytes_ = 0;
}
