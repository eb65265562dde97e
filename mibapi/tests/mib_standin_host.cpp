/*
 * A stack host for MIB API tests: init_dispatcher, then dispatch, with a stand-in
 * for the management information base as the handler of the MIB queue.  It answers
 * the MIB API protocol over real sockets: connect confirmation, registration
 * accepted, responses and CMIP responses, errors, rejections, disconnect; and some
 * request texts make it do more (see answer_request).  It reads messages with its
 * own little-endian code, not the library's, so the tests check one against the
 * other.  Usage: mib_standin_host MIBPORT TRANSPORTPORT [ERRORFILE]; prints "ready"
 * once both listeners are open; SIGTERM or SIGINT end it.
 */
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "dispatcher.h"
#include "pt_msg.h"
#include "ptio.h"
#include "stack_host.h"

namespace {

constexpr std::size_t kHeader = 28;

std::uint32_t get32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Session {
  std::uint16_t id = 0;
  int id_length = 1;
  PTio_device* replies = nullptr;  // the application's variant-2 listener
  PTio_device* notices = nullptr;  // its variant-0 listener
};

// A received MIB API message, checked against its length.
struct Incoming {
  std::uint8_t type = 0;
  std::uint8_t response = 0;
  std::uint32_t invoke = 0;
  std::uint32_t connection = 0;
  std::string oids;  // count * id_length bytes
  std::uint32_t count = 0;
  std::string own;   // the rest
  std::string text() const { return std::string(own.c_str()); }  // up to the NUL
};

class StandInMib {
 public:
  void handle(const char* data, std::size_t length) {
    if (length < kHeader) return;  // garbage: nothing to answer
    const auto type = static_cast<std::uint8_t>(data[0]);
    if (type == 10) return connect(data, length);
    auto s = sessions_.find(static_cast<std::uint16_t>(get32(data + 8) & 0xFFFF));
    if (s == sessions_.end()) return;
    const auto in = read(s->second, data, length);
    if (!in) return reply(s->second, s->second.replies, 127, 1, get32(data + 4), "", std::nullopt);
    answer(s->second, *in);
  }

 private:
  static std::optional<Incoming> read(const Session& s, const char* data, std::size_t length) {
    Incoming in;
    in.type = static_cast<std::uint8_t>(data[0]);
    in.response = static_cast<std::uint8_t>(data[2]);
    in.invoke = get32(data + 4);
    in.connection = get32(data + 8);
    in.count = get32(data + 12);
    const std::uint64_t oid_bytes = std::uint64_t{in.count} * static_cast<std::uint64_t>(s.id_length);
    if (oid_bytes > length - kHeader) return std::nullopt;
    in.oids.assign(data + kHeader, static_cast<std::size_t>(oid_bytes));
    in.own.assign(data + kHeader + oid_bytes, length - kHeader - static_cast<std::size_t>(oid_bytes));
    return in;
  }

  // Typed fields: tag (first byte), length, bytes; text fields lose their NUL.
  static std::map<int, std::string> fields(const std::string& own) {
    std::map<int, std::string> out;
    std::size_t p = 0;
    while (p + 8 <= own.size()) {
      const int tag = static_cast<unsigned char>(own[p]);
      const std::uint32_t n = get32(own.data() + p + 4);
      if (n > own.size() - p - 8) break;
      std::string v = own.substr(p + 8, n);
      if (!v.empty() && v.back() == '\0' && tag != 9) v.pop_back();
      out[tag] = v;
      p += 8 + n;
    }
    return out;
  }

  static std::string message_of(const std::string& text) {
    const std::size_t at = text.find("msg ");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
  }

  void connect(const char* data, std::size_t length) {
    const std::size_t port_length = static_cast<unsigned char>(data[9]);
    if (length < kHeader + port_length) return;
    const std::string port(data + kHeader, port_length);
    Session s;
    s.id = next_session_++;
    s.id_length = static_cast<unsigned char>(data[8]);
    if (s.id_length < 1 || s.id_length > 8) return;
    if (PTio_open(0, port.c_str(), nullptr, 1, 2, &s.replies) != 0) return;
    if (PTio_open(0, port.c_str(), nullptr, 1, 0, &s.notices) != 0) {
      PTio_close(s.replies);
      return;
    }
    std::string m(kHeader, '\0');
    m[0] = 11;
    m[1] = 5;
    put32(m, 4, get32(data + 4));  // the flags, as sent
    put32(m, 8, s.id);
    put32(m, 12, get32(data + 12));  // the invoke identifier of the connect
    write(s.replies, m);
    sessions_[s.id] = s;
  }

  static void write(PTio_device* to, const std::string& bytes) {
    PTio_wrmsg w{static_cast<unsigned>(bytes.size()), bytes.data()};
    PTio_access(to, PTIO_WRITE, &w);
  }

  static void reply(const Session& s, PTio_device* to, int type, int response, std::uint32_t invoke,
                    const std::string& oids, const std::optional<std::string>& text) {
    std::string m(kHeader, '\0');
    m[0] = static_cast<char>(type);
    m[1] = 5;
    m[2] = static_cast<char>(response);
    put32(m, 4, invoke);
    put32(m, 8, s.id);
    put32(m, 12, static_cast<std::uint32_t>(oids.size() / static_cast<std::size_t>(s.id_length)));
    m += oids;
    if (text) {
      m += *text;
      m.push_back('\0');
    }
    write(to, m);
  }

  static std::string header_text(const std::string& message) {
    return "src-type 1, src mib-handle, dest-type 2, dest app-dn, msg " + message;
  }

  void answer(Session& s, const Incoming& in) {
    switch (in.type) {
      case 12:
        return registered(s, in);
      case 13:
        return reply(s, s.replies, 4, 1, in.invoke, in.oids, std::nullopt);
      case 0:
      case 2:
        return in.response == 0 ? answer_request(s, in) : acknowledge(s, in);
      case 14:
        return reply(s, s.replies, 0, 1, in.invoke, in.oids,
                     header_text("MIB.Service(" + message_of(in.text()) + ")"));
      case 15: {
        auto f = fields(in.own);
        const std::uint32_t count = f[9].size() == 4 ? get32(f[9].data()) : 0;
        return reply(s, s.replies, 0, 1, in.invoke, in.oids,
                     header_text("MIB.Handlers(" + f[8] + "," + std::to_string(count) + "," + f[7] + ")"));
      }
      case 5: {
        reply(s, s.replies, 5, 1, in.invoke, "", std::nullopt);
        const std::uint16_t id = s.id;
        PTio_close(s.replies);
        PTio_close(s.notices);
        sessions_.erase(id);
        return;
      }
      default:
        return reply(s, s.replies, 127, 1, in.invoke, "", std::nullopt);
    }
  }

  // Echoes the typed fields so that the application can check what arrived.
  void registered(const Session& s, const Incoming& in) {
    auto f = fields(in.own);
    const int flag = f.count(5) != 0 && !f[5].empty() ? static_cast<unsigned char>(f[5][0]) : 0;
    std::string text = "nameBinding \"" + f[1] + "|" + f[2] + "|" + f[4] + "|" + std::to_string(flag) + "\"";
    if (f.count(6) != 0) text += ", allomorphsErrorList (" + f[6] + ")";
    if (f.count(7) != 0) text += ", createHandlerErrorList (" + f[7] + ")";
    reply(s, s.replies, 1, 1, in.invoke, in.oids, text);
  }

  // Requests: "MIB.GeneralRequest(...)" gets a CMIP response (or the error named by
  // "error K" in its argument); "MIB.Error(K)" an error; "MIB.Reject" a rejection;
  // "MIB.Notify(OP,TEXT)" first sends the application a CMIP invoke; "MIB.Bye" a
  // disconnect instead of an answer; "MIB.Silence" nothing; anything else an echo.
  void answer_request(Session& s, const Incoming& in) {
    const std::string msg = message_of(in.text());
    if (msg.rfind("MIB.GeneralRequest(", 0) == 0) return cmip_response(s, in, msg);
    if (msg.rfind("MIB.Error(", 0) == 0) {
      return reply(s, s.replies, 3, 1, in.invoke, in.oids,
                   header_text("MIB.ServiceError(resultCode " + std::string(msg.c_str() + 10, msg.size() - 11) + ")"));
    }
    if (msg == "MIB.Reject") return reply(s, s.replies, 127, 1, in.invoke, "", std::nullopt);
    if (msg == "MIB.Silence") return;
    if (msg == "MIB.Bye") return reply(s, s.replies, 5, 0, in.invoke, "", std::nullopt);
    if (msg.rfind("MIB.Notify(", 0) == 0) {
      const std::string inner = msg.substr(11, msg.size() - 12);
      const std::size_t comma = inner.find(',');
      const std::uint32_t notice = next_invoke_++;
      reply(s, s.notices, 0, 0, notice, in.oids,
            header_text("CMIP-1.ROIVapdu (invokeID &IID, operation-value " + inner.substr(0, comma) +
                        ", argument " + inner.substr(comma + 1) + ")"));
      return reply(s, s.replies, 0, 1, in.invoke, in.oids, header_text("MIB.Notified(" + std::to_string(notice) + ")"));
    }
    reply(s, s.replies, 0, 1, in.invoke, in.oids, header_text("MIB.Echo(" + msg + ")"));
  }

  void cmip_response(Session& s, const Incoming& in, const std::string& msg) {
    const std::size_t err = msg.find("error ");
    if (err != std::string::npos) {
      const std::string code = msg.substr(err + 6, msg.find_first_not_of("0123456789", err + 6) - (err + 6));
      return reply(s, s.replies, 3, 1, in.invoke, in.oids, header_text("MIB.ServiceError(resultCode " + code + ")"));
    }
    const std::size_t op_at = msg.find("operation-value ") + 16;
    const std::size_t op_end = msg.find_first_not_of("0123456789", op_at);
    std::string text = "MIB.GeneralResponse(" + std::to_string(in.invoke) + "," + msg.substr(op_at, op_end - op_at);
    if (msg[op_end] == ',') text += msg.substr(op_end, msg.size() - 1 - op_end);
    reply(s, s.replies, 2, 1, in.invoke, in.oids, header_text(text + ")"));
  }

  // Responses from the application are acknowledged with their own text; a CMIP
  // response that says "refuse", or an error with reason 21, is refused with error 21.
  void acknowledge(Session& s, const Incoming& in) {
    const std::string msg = message_of(in.text());
    if (in.type == 2 && (msg.find("refuse") != std::string::npos || msg.find("(&GTM, 21)") != std::string::npos)) {
      return reply(s, s.replies, 3, 1, in.invoke, in.oids, header_text("MIB.ServiceError(resultCode 21)"));
    }
    reply(s, s.replies, in.type, 1, in.invoke, in.oids, header_text("MIB.Ack(" + msg + ")"));
  }

  std::map<std::uint16_t, Session> sessions_;
  std::uint16_t next_session_ = 1;
  std::uint32_t next_invoke_ = 5000;
};

StandInMib& mib() {
  static StandInMib m;
  return m;
}

// The dispatcher sees Kill_Stack when its wait is interrupted; a signal that lands
// between two waits would be missed, so an alarm interrupts the next one too.
void stop(int) {
  Kill_Stack = 1;
  alarm(1);
}

}  // namespace

extern "C" {

// The MIB queue's handler: external input carries one MIB API message.
int mib_process_message(MB_MsgHeader* header, char* payload) {
  std::unique_ptr<char, decltype(&std::free)> own(payload, &std::free);
  if (header->type == MB_MSG_EXTERNAL && payload != nullptr) mib().handle(payload, header->length);
  return 0;
}

int sess_process_message(MB_MsgHeader*, char* payload) {
  std::free(payload);
  return 0;
}
int SendToTransport(MB_MsgHeader*, char* payload) {
  std::free(payload);
  return 0;
}
int SendPrivateMessageToTransport(MB_MsgHeader*, char* payload) {
  std::free(payload);
  return 0;
}
int tcp_enabled = 1;
int xti_enabled = 1;
int allowed_idle_time = 30;

}  // extern "C"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MIBPORT TRANSPORTPORT [ERRORFILE]\n", argv[0]);
    return 2;
  }
  if (argc > 3) pt_msg_init(nullptr, "mibstandin", argv[3], nullptr, nullptr);
  struct sigaction sa {};
  sa.sa_handler = stop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGALRM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  if (const unsigned r = init_dispatcher(argv[1], argv[2]); r != 0) {
    std::fprintf(stderr, "init_dispatcher failed: %u\n", r);
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const unsigned r = dispatch();
  return r == 0 ? 0 : 4;
}
