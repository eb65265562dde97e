// Plain helper functions of the proxy core: text copies, number conversion,
// sockets, the length-prefixed entries of the RPC channel and line I/O.
//
// They keep no state between calls and may be used from any thread. Texts are
// NUL-terminated byte strings; where a function writes into a caller's buffer
// its contract says how large that buffer must be. The text conversions that
// belong to the server object are static methods of Proxy (Proxy.h).
#pragma once

#include <cstddef>

#include "ProxyDefs.h"

// A new copy of s allocated with new[] (free it with delete[]); null for null.
char* _strdup(const char* s);

// The value of length digit characters in the given base (2 to 16), computed in
// double precision. Digits are taken from "0123456789ABCDEF"; a '-' in the first
// position negates; a digit not valid in the base or a '-' elsewhere is skipped;
// any other character ends the scan (the characters before it are ignored).
// Returns 0 for a base outside 2..16 or a null text.
double hex2double(const char* digits, unsigned length, unsigned base);

// ------------------------------------------------------------ sockets

// A listening TCP socket on every local address at *port (SO_REUSEADDR,
// SO_KEEPALIVE, TCP_NODELAY, backlog 16). *port 0 lets the system choose and
// the chosen port is written back. Returns the socket, or -1 after logging why.
int OpenTcpSocket(int* port);

// Shuts both directions of the socket down, then closes it. Nothing for -1.
void CloseSocket(int socket);

// Logs a text for the current errno (the argument is not used).
void PrintSocketError(int unused);

// Sends text and a newline through the process's Proxy::SendString (directly
// when there is no proxy). Nothing for a null text; the newline alone for "".
void SendStrWithCr(int socket, const char* text);

// Largest payload a length-prefixed entry can announce (six decimal digits).
constexpr int kMaxEntryLength = 999999;

// Sends a length-prefixed entry: six zero-padded digits of the length, then the
// text ("abc" is sent as "000003abc"). Nothing for a null text; a text longer
// than kMaxEntryLength is not sent (logged). Send results are not checked.
void SendStrWithLen(int socket, const char* text);

// Receives one length-prefixed entry into buffer and terminates it; waits at
// most 5 seconds for the entry to start ("Timeout: GetEntry" and 0 then).
// Returns the number of payload bytes stored. At most bufferSize - 1 payload
// bytes are stored; the rest of a longer entry is read and dropped so that the
// next entry starts where it should.
int GetEntry(int socket, char* buffer, int bufferSize);
// As above for a caller whose buffer holds kMaxEntryLength + 1 bytes, the
// largest entry the six-digit header can announce.
int GetEntry(int socket, char* buffer);

// Sets the reply of a remote service: a null text sets the length to 0 (data
// untouched); otherwise data = a _strdup copy and length = its length.
void FillResponse(OutParam* out, const char* text);

// Reads one byte at a time until a newline, the end of the stream or an error.
// Stores at most size - 1 bytes and a terminator (nothing when size <= 0); a
// newline read is stored but not counted. Returns the bytes before the newline.
int readline(int socket, char* buffer, int size);

// Sends length bytes, repeating send until all are sent or a send fails.
// Returns the number of bytes sent (0 for a null buffer or length <= 0).
int sendstring(int socket, const char* buffer, int length);
