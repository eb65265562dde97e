// snmpdetail.h: private helpers of the SNMP message and transport sources.
//
// The encode/decode lock, the octet string conversions behind Plain2Octet
// and Octet2Plain (on std::string, so no caller buffer can overflow), strict
// decimal parsing and the log line of a local failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class MutexSemaphore;

namespace snmp_detail {

// The process-wide lock around every call into the ASN.1 toolkit.
MutexSemaphore& EncDecLock();

// Text to upper-case hexadecimal by syntax code (12: "0"/"1" bits packed
// most significant first, zero-padded); nullopt for a bit string with other
// characters.
std::optional<std::string> PlainToHex(std::string_view text, int syntax);
// Hexadecimal to bytes or text by syntax code, as Octet2Plain documents;
// the result may hold zero bytes (syntaxes 5 and 17).
std::string HexToPlain(std::string_view hex, int syntax);
// The bytes of every pair of digits (a last odd digit is ignored).
std::string DecodePairs(std::string_view hex);

// The whole of text as a decimal number (optional leading '-').
bool ParseInt64(std::string_view text, int64_t* value);
// A 32-bit quantity written either signed or unsigned (-2^31 .. 2^32-1),
// as the bits of a signed 32-bit number.
std::optional<int32_t> ParseWord32(std::string_view text);
// "-N" printed for a 32-bit unsigned value of 2^31 or more, back as its
// unsigned decimal; any other text unchanged.
std::string UnsignedText(std::string_view printed);

// A Counter64 value printed as the contents octets of its INTEGER in
// hexadecimal, as unsigned decimal text. One to eight octets (read as an
// unsigned number even with the top bit set, as net-snmp reads them) or nine
// with a leading zero octet; nullopt for anything else.
std::optional<std::string> Counter64Text(std::string_view hex);
// An unsigned 64-bit number in decimal as the hexadecimal contents octets of
// its INTEGER encoding (shortest form, a leading zero octet when the top bit
// is set); nullopt when the text is no such number.
std::optional<std::string> Counter64Hex(std::string_view decimal);

// One log line: through the proxy when there is one, else on standard output.
void LogProblem(const std::string& message);

}  // namespace snmp_detail
