// Message: one request and its reply on the RPC channel, as the caller of a
// remote service builds and reads them (Proxy::CallService).
//
// Input and output are lists of elements joined by '&'; inside an element
// every '&' is written "%26" and nothing else is escaped. The request block
// has the layout of InParam (service name, input) and the reply block that of
// OutParam; the message owns every text it holds. A length of -1 stands for
// the text's own length wherever a length is taken; a null text counts as "".
#pragma once

#include <string>

#include "ProxyDefs.h"

class Message {
 public:
  Message();
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // Copies the service name (length bytes, or the whole text for -1).
  void SetServiceName(const char* name, int length);
  // The input becomes the encoded text when encode is non-zero; otherwise a
  // copy of length bytes (the whole text for -1), terminated.
  void SetInput(const char* text, int length, int encode);
  // Appends an element: the encoded text, after a '&' unless the input was
  // empty.
  void AddElementToInput(const char* text, int length);
  // The request block (service name and input); owned by the message.
  InParam* GetInput() { return &input_; }

  // Copies the reply of a service (terminated); null or length 0 clears it.
  void SetOutput(OutParam* reply);
  // Copies length bytes (the whole text for -1) as the reply.
  void SetOutput(const char* text, int length);
  // Clears the reply (and the decoding state).
  void ResetOutput();
  // The reply block; owned by the message.
  OutParam* GetOutput() { return &output_; }

  // Decodes the whole reply into the result buffer, once per reply.
  void DecodeOutput();
  // The decoded reply ("" when there is none); owned by the message.
  char* GetFullOutput();
  // Starts the element scan from the beginning.
  void ResetOutputScan();
  // The next decoded element of the reply, or null after the last one. The
  // scan terminates each element in the reply in place (its '&' becomes a
  // terminator), so GetFullOutput should be called before a scan, not during
  // one. The text is owned by the message and changes with the next call.
  char* GetNextOutputElement();

  // New texts (free with delete[]): '&' written as "%26", and back.
  static char* EncodeString(const char* text, int length);
  static char* DecodeString(const char* text, int length);

 private:
  // Makes room in the result buffer for size bytes and a terminator.
  void ReserveResult(int size);
  // Copies text (and a terminator) into the result buffer.
  void StoreResult(const std::string& text);

  short decoded_ = 0;
  // -1 = scan not started. An int: replies can be longer than a short counts.
  int scanPosition_ = -1;
  char* result_ = nullptr;
  int resultCapacity_ = 0;
  InParam input_{0, nullptr, 0, nullptr};
  OutParam output_{0, nullptr};
};
