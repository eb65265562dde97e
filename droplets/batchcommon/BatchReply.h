// BatchReply: the plain-text reply of a batch droplet.
//
// Every reply starts with the proxy's "200 OK" header (content type
// text/x-www-form-urlencoded) and continues with lines ended by "\n". Lines
// are collected and sent in blocks (a walk writes thousands of them), at the
// latest when the reply object goes away. Once a send fails (the client has
// gone) nothing more is sent, and Failed() tells the droplet to stop work.
//
// The error shapes the clients read:
//   record replies (variables, walk, waitForTraps): two empty lines, then the
//     error line (RecordError);
//   single-line replies (trap commands, OID map, attribute information,
//     version): one empty line, then the error line (LineError).
// A record reply's error may be followed by one more line, a sentence that
// names the cause (Detail); clients take the first non-empty line after the
// error word as that sentence, so the get and get-next replies keep the
// empty line that follows an agent's error word in front of it.
#pragma once

#include <string>

class BatchReply {
 public:
  explicit BatchReply(int socket);
  // Sends what is still collected.
  ~BatchReply();
  BatchReply(const BatchReply&) = delete;
  BatchReply& operator=(const BatchReply&) = delete;

  // Sends the response header (once, before any line).
  void Header();
  // One line: text and "\n".
  void Line(const std::string& text);
  void EmptyLine() { Line(""); }
  // A name line and a value line (a value that is empty is written as two
  // double quotes, so that the client never takes it for an empty line).
  void Pair(const std::string& name, const std::string& value);
  // "\n\n<word>\n": the error of a record reply.
  void RecordError(const std::string& word);
  // "\n<word>\n": the error of a single-line reply.
  void LineError(const std::string& word);
  // "<sentence>\n" after an error: control characters (a line feed from a
  // decoded URL, say) become '?', so that it stays one line. Nothing for an
  // empty sentence.
  void Detail(const std::string& sentence);
  // Sends what is collected now.
  void Flush();
  // True once a send has failed.
  bool Failed() const { return failed_; }

 private:
  int socket_;
  std::string pending_;
  bool failed_ = false;
};
