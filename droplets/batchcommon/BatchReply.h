// BatchReply: the reply of a batch droplet, as plain text or as JSON.
//
// A text reply starts with the proxy's "200 OK" header (content type
// text/x-www-form-urlencoded) and continues with lines ended by "\n". The
// header and the lines are collected and sent in blocks (a walk writes
// thousands of lines), at the latest when the reply object goes away. Once a send fails (the client has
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
//
// A JSON reply (content type application/json) is one object, ended by
// "\n": {"variables":[...]} with one object per variable (Variable), and
// for an error the members "error" (RecordError), "detail" (Detail),
// "errorIndex" (ErrorIndex); a walk that stopped (StoppedAfter) keeps the
// variables read before it with "stoppedAfter", and an error of a request
// that never read a variable has no "variables" member. The variables go
// out in blocks as the lines do; the members of the end go out when the
// reply object goes away. The line framing (Line, EmptyLine, Pair,
// LineError) writes nothing in a JSON reply, and the JSON members
// (Variable, ErrorIndex, StoppedAfter) nothing in a text reply, so that one
// flow serves both formats. Every string comes out as valid JSON: a value
// that is not UTF-8 is given in hexadecimal with "encoding":"hex", any
// other text has its bytes that are not UTF-8 replaced.
#pragma once

#include <memory>
#include <optional>
#include <string>

enum class ReplyFormat { kText, kJson };

// One variable of a JSON reply.
struct JsonVariable {
  std::string oid;   // numeric
  std::string name;  // as the text reply shows it
  std::string type;  // the type name of the walk record
  std::string value;
  // The word of a version 2c exception ("noSuchInstance"), given as the
  // member "error" in place of type and value.
  std::optional<std::string> exception;
};

// The JSON text of one variable (compact, valid JSON whatever its bytes).
std::string JsonVariableText(const JsonVariable& variable);

class BatchReply {
 public:
  explicit BatchReply(int socket, ReplyFormat format = ReplyFormat::kText);
  // Ends a JSON object and sends what is still collected.
  ~BatchReply();
  BatchReply(const BatchReply&) = delete;
  BatchReply& operator=(const BatchReply&) = delete;

  bool Json() const { return format_ == ReplyFormat::kJson; }
  // Collects the response header (once, before anything else); it goes out
  // with the first block of lines (at the latest when the reply object goes
  // away), so that a short reply leaves in one send.
  void Header();
  // One line: text and "\n".
  void Line(const std::string& text);
  void EmptyLine() { Line(""); }
  // A name line and a value line (a value that is empty is written as two
  // double quotes, so that the client never takes it for an empty line).
  void Pair(const std::string& name, const std::string& value);
  // "\n\n<word>\n": the error of a record reply; afterRecord: "\n<word>\n",
  // for a walk whose last record ended in an empty line already.
  void RecordError(const std::string& word, bool afterRecord = false);
  // "\n<word>\n": the error of a single-line reply.
  void LineError(const std::string& word);
  // "<sentence>\n" after an error: control characters (a line feed from a
  // decoded URL, say) become '?', so that it stays one line. Nothing for an
  // empty sentence.
  void Detail(const std::string& sentence);
  // JSON: one more object of "variables".
  void Variable(const JsonVariable& variable);
  // JSON: the agent's error index of an error status.
  void ErrorIndex(int index);
  // JSON: the walk stopped after the variable named lastOid (null before
  // any); the reply keeps its "variables".
  void StoppedAfter(const std::optional<std::string>& lastOid);
  // Sends what is collected now.
  void Flush();
  // True once a send has failed.
  bool Failed() const { return failed_; }

 private:
  struct JsonEnd;  // the members that end a JSON object

  void Collect(const std::string& bytes);
  void EndJson();

  int socket_;
  ReplyFormat format_;
  std::string pending_;
  bool failed_ = false;
  bool variablesOpen_ = false;  // JSON: "{\"variables\":[" written
  std::unique_ptr<JsonEnd> end_;
};
