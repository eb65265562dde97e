// Information: the client library's record of named text parameters, with an
// optional connection to one proxy, and the base of SNMPObj and CMIPObj.
//
// Parameters live in a HashTable of 32 slots that owns names and values (both
// new[] texts), so their order is the table's slot order, not insertion order.
// A request turns the parameters into a query (BuildQuery) and the reply back
// into parameters or result records. Errors are raised as `const char*`
// message texts, never returned as codes. One thread at a time per object.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HashTable;
class ProxyConnection;

// One record of a reply as it arrived: its name/value pairs in order.
using ReplyRecord = std::vector<std::pair<std::string, std::string>>;

class Information {
 public:
  // No proxy, no parameters.
  Information();
  // A new object of the same class with its own connection to the same proxy
  // host and port (response time-out back to 10); Information's own copy has
  // no parameters. The caller owns the copy.
  virtual Information* Clone();
  // Frees every parameter and the connection (closing an open socket).
  virtual ~Information();
  Information(const Information&) = delete;
  Information& operator=(const Information&) = delete;

  // Replaces the connection by a new one to host and port; nothing is sent.
  void UseProxy(const char* host, int port);
  // Response time-out (seconds) sent with each query. Raises "Please specify
  // what Proxy you want to use (UseProxy method)" without a proxy.
  void SetResponseTimeout(unsigned short seconds);
  // "user:password" for a proxy that protects its services; null or "" to
  // fall back on PARLANE_AUTH of the environment (ProxyConnection). Raises the
  // no-proxy message without a proxy.
  void UseCredentials(const char* userAndPassword);
  // A flag that makes a request waiting for the proxy give up with
  // "Interrupted" once it is set (see ProxyConnection::SetInterruptFlag).
  // Raises the no-proxy message without a proxy.
  void SetInterruptFlag(const std::atomic<bool>* flag);
  // The proxy's sentence naming the cause of the last error it reported
  // (the line after the error word), or null when it sent none or there is
  // no proxy. Owned by the connection, cleared at each request.
  const char* GetErrorDetail() const;

  // Stores the pair, replacing the value of a name already present. With copy
  // the texts are copied; without, the object takes name and value, which must
  // be new[] texts. A null name stores nothing; a null value is allowed.
  void AddParameter(const char* name, const char* value, bool copy);
  // The value stored under name (owned by the object), or null.
  char* GetParameter(const char* name) const;
  void RemoveParameter(const char* name);
  void RemoveAllParameters();
  // Names and values in slot order, each closed by a null entry; entry i of one
  // belongs to entry i of the other. Owned by the object, valid until the next
  // change of the parameters.
  char** GetParameterNames();
  char** GetParameterValues();
  // Replaces all parameters with copies of other's.
  void CopyParameters(Information* other);
  // Writes "[name=value, name=value]\n" to standard output ("]\n" when empty).
  void Print();
  // The version number that the service Binding_Vers answers with; -1 when its
  // reply line holds no number. Raises the no-proxy message without a proxy.
  int GetBindingVersion();
  // The query of a request: "name=value" pairs with escaped names and values
  // joined by "&", then "&responseTimeout=%d". A new[] text the caller frees.
  char* BuildQuery();

 protected:
  // The connection, or raises "Please specify what Proxy you want to use
  // (UseProxy method)".
  ProxyConnection& RequireProxy();
  bool HasProxy() const { return proxy_ != nullptr; }
  // Gives copy a connection to this object's proxy host and port, with the
  // same credentials, if this object has one.
  void CopyProxyTo(Information& copy) const;
  // The query of BuildQuery, with the text that before(name) returns (pairs
  // ready to send, each followed by "&") written before the pair of name.
  std::string BuildQueryWith(const std::function<std::string(const char* name)>& before);
  // "&responseTimeout=<seconds>": the field that ends every query.
  std::string ResponseTimeoutField() const;
  // The reply of a single-response operation: exactly one record, whose pairs
  // replace the parameters. Otherwise raises "Internal error: supposed to
  // receive a single response" and leaves the parameters alone. Frees list.
  void TakeSingleRecord(Information** list);
  // The same for a reply read in order.
  void TakeSingleRecord(const std::vector<ReplyRecord>& reply);

 private:
  ProxyConnection* proxy_ = nullptr;
  HashTable* parameters_;
};

// A new record holding the pairs in their order (a later pair replaces an
// earlier one of the same name, as parameters do).
std::unique_ptr<Information> MakeRecord(const ReplyRecord& pairs);
// A result list of new records, one per entry of records, in their order
// (closed by a null pointer; the caller frees it with FreeResultList).
Information** MakeResultList(const std::vector<ReplyRecord>& records);
// Number of records of a result list (up to its null pointer); 0 for null.
int CountResultList(Information** list);
// Frees every record of a result list and the list itself; nothing for null.
void FreeResultList(Information** list);
