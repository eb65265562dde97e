// Text conversions of the proxy core: URL and HTML coding of form texts,
// numeric texts in bases 2 to 16, hex octet strings, Base64, error names.
//
// Every function bounds its output by its input (sizes in Proxy.h), copes
// with null and malformed input, and keeps no state. The digit scanning rule
// has one home (ScanDigits) shared by the integer and the double conversion;
// both use wide enough arithmetic that a long text cannot overflow (integers
// wrap modulo 2^64, doubles reach infinity).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Proxy.h"

namespace {

constexpr char kDigitTable[] = "0123456789ABCDEF-";
constexpr int kSignIndex = 16;

// Index of c in the digit table, or -1.
int DigitIndex(char c) {
  if (c == '\0') return -1;
  const char* p = std::strchr(kDigitTable, c);
  return p ? static_cast<int>(p - kDigitTable) : -1;
}

bool IsValidBase(long base) { return base >= 2 && base <= 16; }

// Digits are taken from the last to the first with a weight starting at 1;
// a '-' in the first position negates; an out-of-base table character is
// skipped; a character outside the table ends the scan.
template <typename Acc>
Acc ScanDigits(const char* digits, size_t length, unsigned base) {
  Acc sum = 0;
  Acc weight = 1;
  for (size_t i = length; i-- > 0;) {
    int d = DigitIndex(digits[i]);
    if (d < 0) break;
    if (static_cast<unsigned>(d) < base) {
      if (d != 0) sum += static_cast<Acc>(d) * weight;  // 0 x infinite weight would be NaN
      weight *= static_cast<Acc>(base);
    } else if (d == kSignIndex && i == 0) {
      sum = Acc(0) - sum;
    }
  }
  return sum;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsHexDigit(char c) { return HexValue(c) >= 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsPrintable(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

// Value of a Base64 (RFC 1521) character, or -1 outside the alphabet.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// ------------------------------------------------------------ plain helpers

char* _strdup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* copy = new char[n];
  std::memcpy(copy, s, n);
  return copy;
}

PrefEntry::PrefEntry(const char* n, const char* v) : name(_strdup(n)), value(_strdup(v)) {}

PrefEntry::~PrefEntry() {
  delete[] name;
  delete[] value;
}

void FillResponse(OutParam* out, const char* text) {
  if (out == nullptr) return;
  if (text == nullptr) {
    out->length = 0;
    return;
  }
  out->data = _strdup(text);
  out->length = static_cast<int>(std::strlen(text));
}

double hex2double(const char* digits, unsigned length, unsigned base) {
  if (digits == nullptr || !IsValidBase(base)) return 0.0;
  return ScanDigits<double>(digits, strnlen(digits, length), base);
}

// ------------------------------------------------------------ URL and HTML

int Proxy::HTML2PlainString(const char* in, char* out) {
  if (in == nullptr || *in == '\0') {
    if (out != nullptr) *out = '\0';
    return 0;
  }
  int separators = 0;
  char* o = out;
  for (const char* p = in; *p != '\0';) {
    if (*p == '%' && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
      char b = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
      p += 3;
      if (b == '\r') continue;
      if (b == ';') ++separators;
      *o++ = b;
      continue;
    }
    char c = *p++;
    if (c == '+') {
      c = ' ';
    } else if (c == ';' || c == '@') {
      ++separators;
    }
    *o++ = c;
  }
  *o = '\0';
  return 1 + separators;
}

void Proxy::Plain2HTMLString(const char* in, char* out) {
  if (in == nullptr || *in == '\0' || out == nullptr) return;
  static const char kHex[] = "0123456789ABCDEF";
  char* o = out;
  for (const char* p = in; *p != '\0'; ++p) {
    char c = *p;
    if (IsDigit(c) || IsLetter(c) || c == '=' || c == '.') {
      *o++ = c;
    } else if (c == ';') {
      *o++ = '@';
    } else {
      unsigned char b = static_cast<unsigned char>(c);
      *o++ = '%';
      *o++ = kHex[b >> 4];
      *o++ = kHex[b & 0x0F];
    }
  }
  *o = '\0';
}

void Proxy::Plain2HTMLDisplayString(const char* in, char* out) {
  if (in == nullptr || *in == '\0' || out == nullptr) return;
  char* o = out;
  for (const char* p = in; *p != '\0'; ++p) {
    const char* entity = nullptr;
    switch (*p) {
      case '"': entity = "&quot;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '&': entity = "&amp;"; break;
      default: *o++ = *p; continue;
    }
    size_t n = std::strlen(entity);
    std::memcpy(o, entity, n);
    o += n;
  }
  *o = '\0';
}

// ------------------------------------------------------------ numbers and octets

int Proxy::IsOctetString(const char* s) {
  if (s == nullptr || *s == '\0') return 0;
  size_t n = 0;
  for (; s[n] != '\0'; ++n) {
    if (!IsHexDigit(s[n])) return 0;
  }
  return n % 2 == 0 ? 1 : 0;
}

char* Proxy::OctStr2Long(const char* in, char* out, int base) {
  if (out == nullptr) return out;
  long value = 0;
  if (in != nullptr && IsValidBase(base))
    value = static_cast<long>(ScanDigits<uint64_t>(in, std::strlen(in), static_cast<unsigned>(base)));
  std::snprintf(out, 22, "%ld", value);
  return out;
}

char* Proxy::OctStr2Real(const char* in, char* out, int base) {
  if (out == nullptr) return out;
  double value = 0.0;
  if (in != nullptr && IsValidBase(base))
    value = hex2double(in, static_cast<unsigned>(std::strlen(in)), static_cast<unsigned>(base));
  std::snprintf(out, 320, "%E", value);
  return out;
}

char* Proxy::OctStr2String(const char* in, char* out) {
  if (out == nullptr) return out;
  *out = '\0';
  if (in == nullptr) return out;
  char* o = out;
  for (const char* p = in; p[0] != '\0' && p[1] != '\0'; p += 2) {
    int hi = HexValue(p[0]);
    int lo = HexValue(p[1]);
    unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
    if (hi < 0 || lo < 0 || !IsPrintable(b)) {
      *out = '\0';
      return out;
    }
    *o++ = static_cast<char>(b);
  }
  *o = '\0';
  return out;
}

int Proxy::IsAnOID(const char* s) {
  if (s == nullptr || s[0] < '0' || s[0] > '2' || s[1] != '.') return 0;
  for (const char* p = s; *p != '\0'; ++p) {
    if (!IsDigit(*p) && *p != '.') return 0;
  }
  return 1;
}

int Proxy::DecodeString(const char* in, unsigned char* out, int outSize) {
  if (in == nullptr || out == nullptr || outSize <= 0) return 0;
  const char* p = in;
  while (*p == ' ' || *p == '\t') ++p;
  int written = 0;
  unsigned bits = 0;  // undecoded bits, at most 13 at any time
  int numBits = 0;
  for (; written < outSize; ++p) {
    int v = Base64Value(*p);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<unsigned>(v);
    numBits += 6;
    if (numBits >= 8) {
      numBits -= 8;
      out[written++] = static_cast<unsigned char>((bits >> numBits) & 0xFF);
      bits &= (1u << numBits) - 1;
    }
  }
  return written;
}

const char* Proxy::Err2Str(int code) {
  switch (code) {
    case PX_NO_ERROR: return "NO_ERROR";
    case PX_UNKNOWN_HOST: return "UNKNOWN_HOST";
    case PX_SOCKET_CREATION_FAILED: return "SOCKET_CREATION_FAILED";
    case PX_RPC_CALL_FAILED: return "RPC_CALL_FAILED";
    case PX_EVENT_QUEUE_FULL: return "EVENT_QUEUE_FULL";
    case PX_EMPTY_EVENT_QUEUE: return "EMPTY_EVENT_QUEUE";
    case PX_EVENT_OUT_OF_RANGE: return "EVENT_OUT_OF_RANGE";
    case PX_UNKNOWN_EVENT: return "UNKNOWN_EVENT";
    case PX_NOT_OWNER: return "NOT_OWNER";
    case PX_UNKNOWN_SERVICE: return "UNKNOWN_SERVICE";
    case PX_UNEXISTING_PEER: return "UNEXISTING_PEER";
    case PX_RPC_TIMEOUT: return "RPC_TIMEOUT";
    default: return "Unknown error";
  }
}
