/*
 * Conversions of liborv for fixed-length character and binary fields as found in
 * records exchanged with EBCDIC systems: ASCII <-> EBCDIC, binary <-> hexadecimal
 * text, decimal / hexadecimal text -> long, long -> decimal text, blank-padded field ->
 * string, upper-casing, field comparison and a 16-bit field hash.
 * A field is a pointer and a length (it need not be terminated); nothing allocates.
 * A negative length or a null field is taken as an empty field, and so is a field
 * whose converted length would not fit in an int; a null destination makes a call write
 * nothing and return 0.  Buffers are the caller's and must hold what the contracts
 * below say.  Independent of the C locale.
 */
#ifndef ORV_CHARCONV_H
#define ORV_CHARCONV_H

#ifndef ORV_API
#define ORV_API __attribute__((visibility("default")))
#endif

/* Bytes Long2DecCharString may write: sign, up to 19 digits of a 64-bit long, NUL. */
#define ORV_LONG_DEC_BUFSIZE 21

#ifdef __cplusplus
extern "C" {
#endif

/* Translates `length` bytes through the ASCII-to-EBCDIC / EBCDIC-to-ASCII table (the
 * two are exact inverses).  destination may equal source.  Returns length. */
ORV_API int XXXXCOVA(char* destination, const char* source, int length);
ORV_API int XXXXCOVB(char* destination, const char* source, int length);

/* Writes each source byte as two upper-case hexadecimal digits, high nibble first,
 * into 2 * length bytes; no terminator.  destination may equal source.  Returns
 * 2 * length. */
ORV_API int XXXXCOVC(char* destination, const char* source, int length);

/* As XXXXCOVC, then a NUL: destination holds 2 * length + 1 bytes.  Returns 2 * length. */
ORV_API int BinaryField2CharString(char* destination, const char* source, int length);

/* Reads `length` hexadecimal digits (either case) and writes one byte per pair into
 * (length + 1) / 2 bytes; an odd last digit fills the high nibble, the low one is 0.
 * Characters that are not hexadecimal digits count as 0.  destination may equal
 * source. */
ORV_API void CharField2BinaryField(char* destination, const char* source, int length);

/* Value 0..15 of a hexadecimal digit, either case; 0 for any other character. */
ORV_API int Char2BinaryByte(char character);

/* Hexadecimal / decimal field to a number, accumulated from the first character to the
 * last, wrapping modulo 2^64 on overflow.  -1 at the first character that is not a
 * digit; an empty field gives 0. */
ORV_API long HexCharField2Long(const char* field, int length);
ORV_API long DecCharField2Long(const char* field, int length);

/* Writes the number in decimal, with a leading '-' when negative, and a NUL (at most
 * ORV_LONG_DEC_BUFSIZE bytes, the most negative long included).  Returns the number
 * of characters before the NUL; 0 for a null destination. */
ORV_API int Long2DecCharString(char* destination, long number);

/* Copies the field into destination (unless they are the same) and, when the field
 * holds no NUL, terminates it before its trailing run of blanks, or at position
 * `length` when it does not end in a blank: destination holds length + 1 bytes.
 * Returns the length of the resulting string. */
ORV_API int CharField2CharString(char* destination, const char* source, int length);

/* 'a'..'z' become 'A'..'Z' (the POSIX locale's table); every other byte is kept. */
ORV_API char UpperCaseChar(char character);

/* UpperCaseChar on each of `length` bytes.  destination may equal source.  Returns
 * length. */
ORV_API int UpperCaseField(char* destination, const char* source, int length);

/* Compares the common prefix byte-wise as unsigned; if equal, returns lengthA -
 * lengthB.  Otherwise the difference of the first differing bytes. */
ORV_API int XXXXCOCB(const char* a, int lengthA, const char* b, int lengthB);

/* 16-bit hash of the field: h1 = T1[b ^ h1], h2 = T2[b ^ h2] over its bytes, result
 * h1 * 256 + h2 (0 for an empty field).  T1 and T2 are fixed, so hashes may be stored. */
ORV_API unsigned short XXXXCOCA(const char* field, int length);

#ifdef __cplusplus
}
#endif

#endif /* ORV_CHARCONV_H */
