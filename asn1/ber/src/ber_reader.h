/*
 * Identifier and length octets of received BER (X.690 8.1.2, 8.1.3), read from a
 * bounded window of the input: no read ever goes past the window's end, whatever the
 * octets say.  A length longer than what the window still holds, more than four
 * length octets, an indefinite length whose end-of-contents octets never come, a tag
 * number above 31 bits and nesting beyond BER_MAX_NESTING are refused with their own
 * error numbers (BER_ERR_*), each reported once with the offset where it was found.
 */
#ifndef PARLANE_BER_READER_H
#define PARLANE_BER_READER_H

#include <cstddef>
#include <cstdint>

#include "ber_values.h"

namespace parlane::ber {

struct Tag {
  int tag_class = 0;  // node numbering: 0 context, 1 universal, 2 application, 3 private
  int32_t number = 0;
  bool constructed = false;
};

struct Length {
  std::size_t contents = 0;  // octets of contents (for an indefinite length: up to the
                             // end-of-contents octets)
  bool indefinite = false;   // two end-of-contents octets follow the contents
};

class BerReader {
 public:
  explicit BerReader(Octets data) : data_(data) {}

  // Identifier octets at *pos (below `end`); *pos moves past them.  0, or
  // BER_ERR_PAST_END / BER_ERR_BIG_TAG after a report.
  int read_tag(std::size_t* pos, std::size_t end, Tag* tag) const;

  // Length octets at *pos (below `end`); *pos moves past them and the contents are
  // checked to fit before `end`.  An indefinite length is allowed for constructed
  // encodings only (362 otherwise); its contents are scanned for the matching
  // end-of-contents octets, counting `nesting` levels already open against
  // BER_MAX_NESTING.  0 or the number reported.
  int read_length(std::size_t* pos, std::size_t end, bool constructed, int nesting, Length* length) const;

  // Tag and length together.
  int read_header(std::size_t* pos, std::size_t end, int nesting, Tag* tag, Length* length) const;

  // Offset just past a whole element whose contents start at `contents_start`.
  static std::size_t element_end(std::size_t contents_start, const Length& length) {
    return contents_start + length.contents + (length.indefinite ? 2 : 0);
  }

  Octets data() const { return data_; }

 private:
  int scan_indefinite(std::size_t start, std::size_t end, int nesting, std::size_t* contents) const;

  Octets data_;
};

// Reports a framing error found at `offset`: the number and a text naming the offset.
int report_framing(int number, const char* what, std::size_t offset);

}  // namespace parlane::ber

#endif
