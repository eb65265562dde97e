/*
 * Backward writer of the BER encoder (see ber_writer.h): buffer growth in whole
 * steps with the written octets kept at the end, and the X.690 length and
 * identifier octets.
 */
#include "ber_writer.h"

#include <cstring>

#include "ber_codec.h"

namespace parlane::ber {

BackwardWriter::BackwardWriter()
    : buffer_(std::make_unique_for_overwrite<unsigned char[]>(BER_BUFFER_STEP)),
      size_(BER_BUFFER_STEP),
      free_(BER_BUFFER_STEP) {}

void BackwardWriter::enlarge(std::size_t steps) {
  const std::size_t extra = steps * BER_BUFFER_STEP;
  auto bigger = std::make_unique_for_overwrite<unsigned char[]>(size_ + extra);
  // The written octets keep their distance from the end, moving from free_ to free_ + extra.
  std::memcpy(bigger.get() + free_ + extra, buffer_.get() + free_, written());
  buffer_ = std::move(bigger);
  size_ += extra;
  free_ += extra;
}

void BackwardWriter::make_room(std::size_t contents) {
  const std::size_t needed = contents + BER_BUFFER_MARGIN;
  // More than needed always stays free: (needed - free_) / step + 1 steps leave free_ above
  // needed.
  if (free_ > needed) return;
  enlarge((needed - free_) / BER_BUFFER_STEP + 1);
}

void BackwardWriter::put(unsigned char octet) {
  if (free_ == 0) make_room(1);
  buffer_[--free_] = octet;
}

void BackwardWriter::put(Octets octets) {
  if (octets.empty()) return;
  if (free_ < octets.size()) make_room(octets.size());
  // Copied as one block, the octets keep their own order even though the writer works backwards.
  free_ -= octets.size();
  std::memcpy(buffer_.get() + free_, octets.data(), octets.size());
}

std::size_t BackwardWriter::put_length(std::size_t length) {
  if (length <= 127) {
    put(static_cast<unsigned char>(length));
    return 1;
  }
  std::size_t count = 0;
  // Written backwards, the low octet comes first: 300 (0x012C) puts 2C, then 01, then 0x82, which
  // reads 82 01 2C.
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    put(static_cast<unsigned char>(rest & 0xFF));
    ++count;
  }
  put(static_cast<unsigned char>(0x80 | count));
  return count + 1;
}

std::size_t BackwardWriter::put_tag(int tag_class, uint32_t number, bool constructed) {
  static constexpr unsigned char kClassBits[] = {0x80, 0x00, 0x40, 0xC0};
  // Masking with 3 keeps the index inside the table; context 0 maps to 0x80 and universal 1 to
  // 0x00.
  const unsigned char head = static_cast<unsigned char>(kClassBits[tag_class & 3] | (constructed ? 0x20 : 0x00));
  if (number <= 30) {
    put(static_cast<unsigned char>(head | number));
    return 1;
  }
  std::size_t count = 0;
  bool last = true;  // written first, so without the continuation bit
  // Seven-bit groups go low group first, and only that group, which ends up last, lacks the
  // continuation bit: 200 gives 9F 81 48 as a primitive context tag.
  for (uint32_t rest = number; rest != 0 || count == 0; rest >>= 7) {
    put(static_cast<unsigned char>((rest & 0x7F) | (last ? 0x00 : 0x80)));
    last = false;
    ++count;
  }
  put(static_cast<unsigned char>(head | 0x1F));
  return count + 1;
}

}  // namespace parlane::ber
