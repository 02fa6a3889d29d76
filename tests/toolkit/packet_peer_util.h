// Helpers of the real-peer tests: peer processes and loopback ports.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <modbus/modbus.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace packet_test {

inline bool have(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A python3 web server on the port given as its argument: answers /len with
// a Content-Length body, /chunked with a chunked one and anything else with
// 204 and no body, over one kept-alive connection.
inline constexpr const char* HTTP_TEST_SERVER = R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/len':
            body = b'hello, box'
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == '/chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            for part in (b'first part,', b' second'):
                self.wfile.write(b'%x\r\n%s\r\n' % (len(part), part))
                self.wfile.flush()
            self.wfile.write(b'0\r\n\r\n')
        elif self.path == '/hints':
            self.wfile.write(b'HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n'
                             b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
        elif self.path == '/304':
            self.send_response(304)
            self.send_header('Content-Length', '784')
            self.end_headers()
        elif self.path in ('/png', '/big'):
            body = bytes(range(256)) * 3 + bytes(16) if self.path == '/png' else b'b' * 5000
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == '/ext':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            self.wfile.write(b'5;name=value\r\nhello\r\n0\r\n\r\n')
        else:
            self.send_response(204)
            self.end_headers()
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

// A loopback port that was free a moment ago.
inline int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A TCP connection to 127.0.0.1:port, or -1.
inline int connect_once(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  close(s);
  return -1;
}

template <class F>
bool wait_for(F ready, int ms = 5000) {
  for (int t = 0; t < ms; t += 50) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// The connection once the server is up, or -1. A loaded machine (the whole
// suite runs in parallel) may take seconds to start a peer.
inline int connect_local(int port) {
  int fd = -1;
  wait_for([&] { return (fd = connect_once(port)) >= 0; }, 20000);
  return fd;
}

// The system's python3: a version-manager shim in PATH adds seconds per start.
inline std::string python_program() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// A peer process that the test started and ends by its own id. Its standard
// output goes to out_file, its chatter on standard error nowhere.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, const std::string& out_file = "/dev/null") {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &io, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&io);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool running() const { return pid_ > 0; }
  // The exit status once it ends; -1 when it had to be stopped after ms.
  int wait(int ms) {
    if (pid_ <= 0) return -1;
    int status = 0;
    for (int t = 0; t < ms; t += 20) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return -1;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// libmodbus as the RTU master: reads regs->size() holding registers from
// `start` of slave 17 on the serial device, asking again after each response
// time-out (a request sent before the slave opened its end is lost) until
// `attempts` are used up. Its result: the count read or -1.
inline int libmodbus_read_holding(const std::string& device, int baud, int start, int timeout_s, int attempts,
                                  std::vector<std::uint16_t>* regs) {
  modbus_t* ctx = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
  if (!ctx) return -1;
  int got = -1;
  modbus_set_slave(ctx, 17);
  modbus_set_response_timeout(ctx, static_cast<std::uint32_t>(timeout_s), 0);
  if (modbus_connect(ctx) == 0) {
    for (int i = 0; i < attempts && got < 0; ++i) {
      got = modbus_read_registers(ctx, start, static_cast<int>(regs->size()), regs->data());
    }
    modbus_close(ctx);
  }
  modbus_free(ctx);
  return got;
}

}  // namespace packet_test
