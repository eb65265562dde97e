/*
 * Opening and closing a MIB connection: MIBConnect, MIBDisconnect and the two
 * accessors.  Opening is all or nothing: the record owns its transport handles, so
 * a failure at any step releases everything opened so far and stores null.
 * The connect confirmation is taken from the variant-2 listener; the MIB may already
 * have written to the variant-0 listener by then, and what it wrote is kept.
 */
#include <cstring>
#include <memory>
#include <string_view>

#include "connection.h"
#include "pt_msg.h"

namespace parlane::mibapi {
namespace {

constexpr unsigned kRefused = 981;  // nothing listens yet: worth retrying
constexpr std::size_t kMaxPortName = 255;  // its length travels in one byte
constexpr int kHandlerTableFlag = 8;

struct ConnectArgs {
  const char* host;
  int timeout;
  int invokeTableSize;
  int idLength;
  const char* ownPort;
  const char* mibPort;
  int flags;
};

unsigned check_args(MibConnection** connection, const ConnectArgs& a) {
  if (connection == nullptr) return fail(MIBAPI_NO_CONNECTION_PLACE, kModConnect, 1);
  if (a.invokeTableSize > kMaxInvokeTable) return fail(MIBAPI_TABLE_TOO_LARGE, kModConnect, 2);
  if (a.idLength < 1 || a.idLength > 8) return fail(MIBAPI_BAD_ID_LENGTH, kModConnect, 3);
  if (a.ownPort == nullptr || a.mibPort == nullptr || *a.ownPort == '\0' || *a.mibPort == '\0' ||
      std::strlen(a.ownPort) > kMaxPortName) {
    return fail(MIBAPI_NO_PORT, kModConnect, 4);
  }
  return MIBAPI_OK;
}

// Opens a handle, retrying a refused connection once a second until the deadline.
unsigned open_with_retry(Transport& t, const char* port, const char* host, unsigned mode,
                         unsigned variant, const Deadline& d, unsigned& status) {
  for (;;) {
    status = PTio_open(PTIO_CLASS_SOCKET, port, host, mode, variant, t.out());
    if (status == PTIO_OK) return MIBAPI_OK;
    // A MIB that is not listening yet refuses the connection: the transport
    // reports that as a failed socket operation, so both are retried on the
    // connection to the MIB until the deadline.
    const bool notListeningYet =
        status == kRefused || (mode == PTIO_MODE_WRITE && status == PTIO_SOCKET_FAILED);
    if (!notListeningYet || d.expired()) return MIBAPI_MIB_UNREACHABLE;
    PTio_wait(1);
  }
}

unsigned open_transports(MibConnection& c, const ConnectArgs& a, const Deadline& d) {
  if (open_with_retry(c.toMib, a.mibPort, a.host, PTIO_MODE_WRITE, 0, d, c.lastStatus) != 0 ||
      open_with_retry(c.fromMib, a.ownPort, nullptr, PTIO_MODE_LISTENER, 0, d, c.lastStatus) != 0 ||
      open_with_retry(c.fromMibVariant2, a.ownPort, nullptr, PTIO_MODE_LISTENER, 2, d,
                      c.lastStatus) != 0) {
    return fail(MIBAPI_MIB_UNREACHABLE, kModConnect, 5);
  }
  PTio_getowner(c.toMib.get(), &c.mibOwner);
  return MIBAPI_OK;
}

// Judges the first message on the variant-2 listener after the connect message.
unsigned judge_confirmation(MibConnection& c, const InMessage& m, std::uint32_t invoke) {
  if (!m.has_header()) return fail(MIBAPI_UNEXPECTED_REPLY, kModConnect, 6);
  const char* b = m.bytes.get();
  const int type = static_cast<unsigned char>(b[0]);
  if (type == MIB_MSG_CONNECT_CONFIRM && b[2] == 0 && get_u32(b + kOffCount) == invoke) {
    c.connectionId = static_cast<std::uint16_t>(get_u32(b + kOffConnection) & 0xFFFFu);
    return MIBAPI_OK;
  }
  if (type == MIB_MSG_DISCONNECT) return fail(MIBAPI_MIB_UNREACHABLE, kModConnect, 7);
  if (type == MIB_MSG_ERROR) {
    // The MIB's reason, for the log; the caller learns only that it was refused.
    const auto v = view_message(m, c.idLength);
    const unsigned reason = v ? error_result(*v) : MIBAPI_UNEXPECTED_REPLY;
    pt_error(MIBAPI_UNEXPECTED_REPLY, PT_PROBE(kModConnect, 8), 1,
             static_cast<int>(sizeof reason), &reason);
    return MIBAPI_UNEXPECTED_REPLY;
  }
  return fail(MIBAPI_UNEXPECTED_REPLY, kModConnect, 9);
}

unsigned await_confirmation(MibConnection& c, const Deadline& d, std::uint32_t invoke) {
  for (;;) {
    PTio_rdmsg rd{};
    rd.timeout = d.next_wait();
    c.lastStatus = PTio_access(c.fromMibVariant2.get(), PTIO_READ, &rd);
    if (c.lastStatus == PTIO_OK) {
      InMessage m;
      m.bytes.reset(rd.buffer);
      m.length = rd.length;
      return judge_confirmation(c, m, invoke);
    }
    if (c.lastStatus != PTIO_NOTHING && c.lastStatus != PTIO_INTERRUPTED) {
      return fail(MIBAPI_MIB_UNREACHABLE, kModConnect, 10);
    }
    if (d.unlimited() ? !mib_alive(c) : d.expired()) {
      return fail(MIBAPI_MIB_UNREACHABLE, kModConnect, 11);
    }
  }
}

// Keeps what the MIB has already written to the variant-0 listener.
void collect_early_messages(MibConnection& c) {
  for (;;) {
    PTio_rdmsg rd{};
    rd.timeout = 0;
    if (PTio_access(c.fromMib.get(), PTIO_READ, &rd) != PTIO_OK) return;
    InMessage m;
    m.bytes.reset(rd.buffer);
    m.length = rd.length;
    queue_pending(c, std::move(m));
  }
}

unsigned handshake(MibConnection& c, const Deadline& d) {
  std::uint32_t invoke = 0;
  if (const unsigned r = reserve_invoke(c, invoke); r != 0) return r;
  if (send_bytes(c, connect_message(c.flags, c.idLength, c.portName, invoke)) != PTIO_OK) {
    return fail(MIBAPI_MIB_UNREACHABLE, kModConnect, 12);
  }
  const unsigned r = await_confirmation(c, d, invoke);
  clear_invoke(c, invoke);
  return r;
}

unsigned connect(MibConnection** connection, const ConnectArgs& a) {
  if (connection != nullptr) *connection = nullptr;
  if (const unsigned r = check_args(connection, a); r != 0) return r;
  auto c = std::make_unique<MibConnection>();
  c->flags = a.flags;
  c->idLength = a.idLength;
  c->portName = a.ownPort;
  c->invokeTableSize = a.invokeTableSize < kMinInvokeTable ? kMinInvokeTable : a.invokeTableSize;
  c->invokeBitmap.assign(static_cast<std::size_t>(c->invokeTableSize + 7) / 8, 0);
  const Deadline d(a.timeout, kWaitChunk);
  if (const unsigned r = open_transports(*c, a, d); r != 0) return r;
  if (const unsigned r = handshake(*c, d); r != 0) return r;
  if ((a.flags & kHandlerTableFlag) != 0) {
    c->handlerTable = true;
    c->handlers.resize(kHandlerBlock);
    c->handlerCount = kHandlerBlock;
  }
  collect_early_messages(*c);
  register_connection(c.get());
  *connection = c.release();
  return MIBAPI_OK;
}

// Waits for the MIB's disconnect; everything else that arrives is dropped.
unsigned await_disconnect(MibConnection& c, int timeout) {
  while (!c.pending.empty()) {
    if (take_pending(c).first_byte() == MIB_MSG_DISCONNECT) return MIBAPI_OK;
  }
  const Deadline d(timeout, kDisconnectWaitChunk);
  for (;;) {
    InMessage m;
    const unsigned r = receive_next(c, d, m);
    if (r == PTIO_NOTHING) return fail(MIBAPI_DISCONNECT_TIMEOUT, kModConnect, 13);
    if (r != PTIO_OK) return r;
    if (m.has_header() && m.first_byte() == MIB_MSG_DISCONNECT) return MIBAPI_OK;
  }
}

unsigned disconnect(MibConnection& c, int timeout) {
  std::uint32_t invoke = 0;
  if (reserve_invoke(c, invoke) != 0) invoke = 0;  // a full table must not keep it open
  OutMessage m(MIB_MSG_DISCONNECT, 0, invoke);
  if (send(c, m) != PTIO_OK) return fail(MIBAPI_MIB_UNREACHABLE, kModConnect, 14);
  return await_disconnect(c, timeout);
}

}  // namespace
}  // namespace parlane::mibapi

using namespace parlane::mibapi;

extern "C" {

unsigned MIBConnect(MibConnection** connection, const char* host, int timeout,
                    int invokeTableSize, int idLength, const char* ownPort, const char* mibPort,
                    int flags) {
  const unsigned r = guarded([&] {
    return connect(connection, {host, timeout, invokeTableSize, idLength, ownPort, mibPort, flags});
  });
  if (r != 0 && connection != nullptr) *connection = nullptr;
  return r;
}

unsigned MIBDisconnect(MibConnection* connection, int timeout) {
  MibConnection* c = live_connection(connection);
  if (c == nullptr) return fail(MIBAPI_BAD_CONNECTION, kModConnect, 15);
  const unsigned r = guarded([&] { return disconnect(*c, timeout); });
  destroy_connection(c);
  return r;
}

unsigned MIBGetConnectionId(MibConnection* connection, unsigned short* id) {
  MibConnection* c = live_connection(connection);
  if (c == nullptr) return fail(MIBAPI_BAD_CONNECTION, kModConnect, 16);
  if (id == nullptr) return fail(MIBAPI_NO_ID_PLACE, kModConnect, 17);
  *id = c->connectionId;
  return MIBAPI_OK;
}

unsigned MIBGetMibDevices(MibConnection* connection, PTio_device** fromMib,
                          PTio_device** fromMibVariant2) {
  MibConnection* c = live_connection(connection);
  if (c == nullptr) return fail(MIBAPI_BAD_CONNECTION, kModConnect, 18);
  if (fromMib == nullptr || fromMibVariant2 == nullptr) {
    return fail(MIBAPI_NO_DEVICE_PLACE, kModConnect, 19);
  }
  *fromMib = c->fromMib.get();
  *fromMibVariant2 = c->fromMibVariant2.get();
  return MIBAPI_OK;
}

}  // extern "C"
