/*
 * Backward writer of the BER encoder: octets are put in front of what is already
 * written, from the end of a work buffer towards its start, so that a header is
 * written after its contents and every length is known.  The buffer starts at
 * BER_BUFFER_STEP bytes (left uninitialised: only written bytes are ever read, and
 * clearing 10 KB per message would cost more than encoding an SNMP message) and grows
 * in steps of the same size, the written
 * octets moving to the end of the new buffer; make_room keeps BER_BUFFER_MARGIN bytes
 * free beyond the contents about to be written, and every put checks the room again,
 * so no write can land outside the buffer.  Growth that fails throws std::bad_alloc.
 */
#ifndef PARLANE_BER_WRITER_H
#define PARLANE_BER_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ber_values.h"

namespace parlane::ber {

class BackwardWriter {
 public:
  BackwardWriter();

  // Grows the buffer, in whole steps, until `contents` octets and the margin fit in
  // front of what is written.
  void make_room(std::size_t contents);

  void put(unsigned char octet);
  void put(Octets octets);

  // X.690 8.1.3: definite form, short up to 127, else 0x80+count and the length in
  // the fewest big-endian octets.  Returns the octets written.
  std::size_t put_length(std::size_t length);

  // X.690 8.1.2: identifier octets; numbers above 30 in the high-tag-number form.
  // `tag_class` is the node numbering (0 context, 1 universal, 2 application,
  // 3 private) and must be one of those.  Returns the octets written.
  std::size_t put_tag(int tag_class, uint32_t number, bool constructed);

  std::size_t written() const { return size_ - free_; }
  Octets octets() const { return Octets(buffer_.get() + free_, written()); }
  std::size_t capacity() const { return size_; }

 private:
  void enlarge(std::size_t steps);

  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t size_;
  std::size_t free_;  // bytes in front of the first written octet
};

}  // namespace parlane::ber

#endif
