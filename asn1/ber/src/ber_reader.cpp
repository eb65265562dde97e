/*
 * Identifier and length octets (X.690 8.1.2, 8.1.3) read from a bounded window.
 * Lengths are compared with what remains before they are added to a position, so a
 * hostile length cannot wrap an offset.  The scan of an indefinite length is a loop
 * that counts the levels it opens instead of recursing.
 */
#include "ber_reader.h"

#include <string>

#include "ber_codec.h"
#include "pt_msg.h"

namespace parlane::ber {
namespace {

const int kProbeFraming = PT_PROBE(PT_MOD_EDDC3, 1);

int class_of(unsigned char octet) {
  static constexpr int kClasses[] = {TAG_UNIVERSAL, TAG_APPLICATION, TAG_CONTEXT, TAG_PRIVATE};
  return kClasses[octet >> 6];
}

}  // namespace

int report_framing(int number, const char* what, std::size_t offset) {
  const std::string text = std::string(what) + " at offset " + std::to_string(offset);
  pt_error(number, kProbeFraming, 1, static_cast<int>(text.size()), text.c_str());
  return number;
}

int BerReader::read_tag(std::size_t* pos, std::size_t end, Tag* tag) const {
  std::size_t p = *pos;
  if (p >= end) return report_framing(BER_ERR_PAST_END, "Identifier expected past the end of the data", p);
  const unsigned char first = data_[p++];
  tag->tag_class = class_of(first);
  tag->constructed = (first & 0x20) != 0;
  if ((first & 0x1F) != 0x1F) {
    tag->number = first & 0x1F;
    *pos = p;
    return 0;
  }
  uint32_t number = 0;
  for (;;) {
    if (p >= end) return report_framing(BER_ERR_PAST_END, "Identifier octets run past the end of the data", *pos);
    const unsigned char o = data_[p++];
    if (number > (0x7FFFFFFFu >> 7)) return report_framing(BER_ERR_BIG_TAG, "Tag number too large", *pos);
    number = (number << 7) | (o & 0x7F);
    if ((o & 0x80) == 0) break;
  }
  tag->number = static_cast<int32_t>(number);
  *pos = p;
  return 0;
}

int BerReader::read_length(std::size_t* pos, std::size_t end, bool constructed, int nesting, Length* length) const {
  std::size_t p = *pos;
  if (p >= end) return report_framing(BER_ERR_PAST_END, "Length expected past the end of the data", p);
  const unsigned char first = data_[p++];
  length->indefinite = false;
  if (first == 0x80) {
    if (!constructed) {
      const std::string text = "Indefinite length on a primitive encoding at offset " + std::to_string(*pos);
      pt_error(362, kProbeFraming, 1, static_cast<int>(text.size()), text.c_str());
      return 362;
    }
    if (const int r = scan_indefinite(p, end, nesting, &length->contents); r != 0) return r;
    length->indefinite = true;
    *pos = p;
    return 0;
  }
  std::size_t value = first;
  if (first > 0x80) {
    const int count = first & 0x7F;
    if (count > 4) return report_framing(BER_ERR_LONG_LENGTH, "More than four length octets", *pos);
    if (end - p < static_cast<std::size_t>(count)) {
      return report_framing(BER_ERR_PAST_END, "Length octets run past the end of the data", *pos);
    }
    value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | data_[p++];
  }
  if (value > end - p) return report_framing(BER_ERR_PAST_END, "Length runs past the end of the data", *pos);
  length->contents = value;
  *pos = p;
  return 0;
}

int BerReader::read_header(std::size_t* pos, std::size_t end, int nesting, Tag* tag, Length* length) const {
  if (const int r = read_tag(pos, end, tag); r != 0) return r;
  return read_length(pos, end, tag->constructed, nesting, length);
}

// Finds the end-of-contents octets that close an indefinite length whose contents
// start at `start`: elements are stepped over by their lengths, nested indefinite
// ones open a level that their own end-of-contents octets close.
int BerReader::scan_indefinite(std::size_t start, std::size_t end, int nesting, std::size_t* contents) const {
  int open = 0;  // nested indefinite levels inside this one
  std::size_t p = start;
  for (;;) {
    if (end - p >= 2 && data_[p] == 0 && data_[p + 1] == 0) {
      if (open == 0) {
        *contents = p - start;
        return 0;
      }
      --open;
      p += 2;
      continue;
    }
    if (p >= end) {
      return report_framing(BER_ERR_NO_END_OF_CONTENTS, "Indefinite length without end-of-contents octets", start);
    }
    Tag tag;
    if (const int r = read_tag(&p, end, &tag); r != 0) return r;
    if (p < end && data_[p] == 0x80) {
      if (!tag.constructed) {
        const std::string text = "Indefinite length on a primitive encoding at offset " + std::to_string(p);
        pt_error(362, kProbeFraming, 1, static_cast<int>(text.size()), text.c_str());
        return 362;
      }
      if (nesting + open + 2 > BER_MAX_NESTING) {
        return report_framing(BER_ERR_TOO_DEEP, "Encodings nested too deeply", p);
      }
      ++open;
      ++p;
      continue;
    }
    Length inner;
    if (const int r = read_length(&p, end, tag.constructed, nesting + open + 1, &inner); r != 0) return r;
    p += inner.contents;
  }
}

}  // namespace parlane::ber
