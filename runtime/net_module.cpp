// Net: the modem's four sockets over host sockets; everything about the
// modem itself answers with fixed values.
#include "runtime/net_module.h"

#include <array>
#include <memory>
#include <string>

#include "runtime/box_socket.h"
#include "runtime/device_event.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

// Fixes the table size and the range socket_id accepts, which is ids 0 to 3.
constexpr int SOCKETS = 4;
// The server address length is measured in bytes: 64 is accepted and 65 is rejected.
constexpr std::size_t SERVER_MAX = 64;
// Limit for each of the three init texts (ap, username, password).
constexpr std::size_t INIT_TEXT_MAX = 32;

// One slot of the table. server, port and udp keep the last open that this slot actually issued.
struct SocketEntry {
  std::unique_ptr<CBoxSocket> socket;  // absent before init and after shutdown
  std::string server;
  std::uint16_t port = 0;
  bool udp = false;
  // Cleared by init and by a close of an open socket. While it is set, connect and tcp leave the
  // socket alone.
  bool managed = false;  // set by tcp
};

// Created on the first net(e) of a run. drop_states destroys it after the finish hooks.
struct NetState : RunState {
  std::array<SocketEntry, SOCKETS> table;

  // Drops only the sockets. server, port and managed stay, and later opens and sends post failure
  // events until init runs again.
  void destroy_all() {
    for (SocketEntry& s : table) s.socket.reset();
  }
};

// Creates the state on first use, so every Net function may call it.
NetState& net(Engine* e) { return run_context(e)->state<NetState>(); }

// Also handed to each CBoxSocket as its event callback.
void post_net(int event, int id, const char* data, std::size_t n) {
  post_device_event(make_net_event(event, id, data, n));
}

// Reads and range-checks the "socket" argument.
bool socket_id(Engine* e, int* id) {
  Value v;
  if (!check_arg(e, 0, "socket", TYPE_NUMBER, &v)) return false;
  *id = get_int(v);
  // For example, id 4 sets BAD_ARGUMENTS and the caller returns without setting a return value.
  if (*id < 0 || *id >= SOCKETS) {
    set_error(e, BAD_ARGUMENTS, "invalid socket id.");
    return false;
  }
  return true;
}

// The shared checks of connect and tcp: id, server, port.
bool open_args(Engine* e, int* id, std::string* server, std::uint16_t* port) {
  if (!socket_id(e, id)) return false;
  Value sv, pv;
  if (!check_arg(e, 1, "server", TYPE_STRING, &sv) || !check_arg(e, 2, "port", TYPE_NUMBER, &pv)) return false;
  std::size_t n = 0;
  const char* p = get_string(e, &sv, &n);
  if (n == 0) {
    set_error(e, BAD_ARGUMENTS, "need server address.");
    return false;
  }
  if (n > SERVER_MAX) {
    set_error(e, BAD_ARGUMENTS, "server address is too long.");
    return false;
  }
  // Range-checked before narrowing, so 70000 is rejected instead of wrapping to 4464.
  const int port_number = get_int(pv);
  if (port_number < 1 || port_number > 65535) {
    set_error(e, BAD_ARGUMENTS, "invalid port.");
    return false;
  }
  // The outputs are written only once every check has passed.
  server->assign(p, n);
  *port = static_cast<std::uint16_t>(port_number);
  return true;
}

// Opens socket `id` unless it is managed or open already.
void open_socket(SocketEntry& s, int id, const std::string& server, std::uint16_t port, bool udp) {
  if (!s.socket) {
    // Before init or after shutdown there is no socket to open.
    post_net(NET_CONN_FAIL, id, nullptr, 0);
    return;
  }
  // An open request for a busy slot is dropped with no event, and the earlier server and port
  // stay.
  if (s.managed || s.socket->is_open()) return;
  s.server = server;
  s.port = port;
  s.udp = udp;
  const QString host = QString::fromLatin1(server.data(), static_cast<qsizetype>(server.size()));
  if (udp) s.socket->open_udp(host, port);
  else s.socket->open_tcp(host, port);
}

void net_init(Engine* e) {
  // Indexed by argument position: 0 is ap, 1 is username, 2 is password.
  static const char* const names[] = {"ap is too long.", "username is too long.", "password is too long."};
  for (int i = 0; i < 3; ++i) {
    std::size_t n = 0;
    // Only the length is used. A missing argument counts as "".
    get_string_arg(e, i, "", &n);
    // The first text that is too long ends init before any socket is created.
    if (n > INIT_TEXT_MAX) {
      set_error(e, BAD_ARGUMENTS, "%s", names[i]);
      return;
    }
  }
  NetState& st = net(e);
  for (int id = 0; id < SOCKETS; ++id) {
    SocketEntry& s = st.table[static_cast<std::size_t>(id)];
    // A socket from an earlier init in the same run is kept, connection and all. Only managed is
    // reset.
    if (!s.socket) {
      s.socket = std::make_unique<CBoxSocket>(id, post_net);
      s.socket->set_world(run_context(e)->world.get());
    }
    s.managed = false;
  }
  if (WorkbenchCore* core = run_context(e)->core) core->start_net_ready_timer();
}

void net_connect(Engine* e) {
  int id;
  std::string server;
  std::uint16_t port;
  if (!open_args(e, &id, &server, &port)) return;
  static const char* const protocols[] = {"tcp", "udp", ""};
  // Argument 3 is optional and defaults to tcp. Only index 1 selects udp, so "" also means tcp. A
  // negative result ends the call.
  const int protocol = get_choice_arg(e, 3, protocols, 0);
  if (protocol < 0) return;
  open_socket(net(e).table[static_cast<std::size_t>(id)], id, server, port, protocol == 1);
}

void net_tcp(Engine* e) {
  int id;
  std::string server;
  std::uint16_t port;
  if (!open_args(e, &id, &server, &port)) return;
  // The two keep-alive numbers after the port have no effect on a desktop socket: ignored.
  SocketEntry& s = net(e).table[static_cast<std::size_t>(id)];
  // Taken before the open, so managed is set only when this call issued the open. With no socket,
  // open_socket posts CONN_FAIL and managed stays false.
  const bool taken = s.socket && (s.managed || s.socket->is_open());
  open_socket(s, id, server, port, false);
  if (s.socket && !taken) s.managed = true;
}

void net_close(Engine* e) {
  int id;
  if (!socket_id(e, &id)) return;
  SocketEntry& s = net(e).table[static_cast<std::size_t>(id)];
  // Acts only on an open socket. A managed socket that is no longer open keeps managed set.
  if (s.socket && s.socket->is_open()) {
    s.socket->close();
    s.managed = false;
  }
}

void net_send(Engine* e) {
  int id;
  if (!socket_id(e, &id)) return;
  std::size_t n = 0;
  const char* data = get_data_arg(e, 1, &n);
  // A null data argument ends the call with nothing sent and no event posted.
  if (!data) return;
  SocketEntry& s = net(e).table[static_cast<std::size_t>(id)];
  // Sends of any length go out whole; nothing is cut to 16 bits.
  if (s.socket) s.socket->send(data, n);
  else post_net(NET_SEND_FAIL, id, nullptr, 0);
}

void net_shutdown(Engine* e) {
  // A later init creates the sockets again.
  net(e).destroy_all();
}

// A fixed signal quality, whatever the host network is doing.
void net_csq(Engine* e) { set_return(e, make_number(31)); }

void net_ip(Engine* e) { set_return(e, make_string(e, "0.0.0.0")); }

void net_sync_time(Engine* e) {
  // Returns true even when there is no core and no clock was synced.
  if (WorkbenchCore* core = run_context(e)->core) core->box_clock().sync_to_host();
  set_return(e, make_boolean(1));
}

// Serves both updateFW and updateJS. It checks the argument types and then does nothing.
void net_update(Engine* e) {
  if (!check_arg(e, 0, "url", TYPE_STRING, nullptr)) return;
  check_arg(e, 1, "crc", TYPE_NUMBER, nullptr);
}

void net_is_connected(Engine* e) {
  int id;
  // Valid ids always answer false, whatever the socket's state.
  if (socket_id(e, &id)) set_return(e, make_boolean(0));
}

void net_expired(Engine* e) {
  int id;
  if (socket_id(e, &id)) set_return(e, make_number(0));
}

}  // namespace

void register_net(Engine* e, Value global) {
  // recvExpired and sendExpired share one function, and so do updateFW and updateJS.
  Value m = make_module_object(e,
                               {{"init", net_init}, {"connect", net_connect}, {"tcp", net_tcp}, {"close", net_close},
                                {"send", net_send}, {"shutdown", net_shutdown}, {"csq", net_csq}, {"ip", net_ip},
                                {"syncTime", net_sync_time}, {"updateFW", net_update}, {"updateJS", net_update},
                                {"isConnected", net_is_connected}, {"recvExpired", net_expired},
                                {"sendExpired", net_expired}},
                               {{"ERROR", NET_ERROR}, {"READY", NET_READY}, {"CONN_OK", NET_CONN_OK},
                                {"CONN_FAIL", NET_CONN_FAIL}, {"CONN_CLOSE", NET_CONN_CLOSE}, {"SEND_OK", NET_SEND_OK},
                                {"SEND_FAIL", NET_SEND_FAIL}, {"RECV", NET_RECV}, {"TIME", NET_TIME}});
  set_property(e, global, "Net", m);
}

RunHook net_run_hook() {
  RunHook h;
  h.order = RunHook::NET;
  auto destroy = [](RunContext& ctx) {
    // find_state rather than state, so a run that never used Net creates no state. The same lambda
    // serves finish and cancel, so a stopped run also loses its sockets at once.
    if (NetState* s = ctx.find_state<NetState>()) s->destroy_all();
  };
  h.finish = destroy;
  h.cancel = destroy;
  return h;
}

}  // namespace corvane
