/*
 * Plays an HTTP/1.1 server peer. Each connection buffers incoming bytes and cuts out every
 * complete request, meaning the head plus a Content-Length body. It answers from the server's
 * route table, keyed by method and path, after the route's delay on the world clock. Routes come
 * from the YAML config through read_routes, and parse_change builds a change that merges new
 * routes into a running server.
 */
#include "world/http_server.h"

#include <algorithm>
#include <cctype>

#include "world/peer_link.h"
#include "world/world_yaml.h"

namespace corvane {

using namespace world_yaml;

namespace {

// Codes not listed get the generic reason word "Status".
const char* reason(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
  }
  return "Status";
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

class HttpConnection : public PeerConnection {
 public:
  HttpConnection(HttpServer& server, PeerEnd* end) : PeerConnection(server.clock(), end), server_(server) {
    server_.count("connections");
    accept();
  }

  void from_box(const char* data, std::size_t n) override {
    buffer_.append(data, n);
    // Every whole request in the buffer, in order.
    for (;;) {
      // Nothing is parsed until the blank line ending the head has arrived; a partial head waits
      // for the next chunk.
      const std::size_t head_end = buffer_.find("\r\n\r\n");
      if (head_end == std::string::npos) break;
      const std::string head = buffer_.substr(0, head_end);
      std::size_t length = 0;
      bool close = false;
      // Starts at the first CRLF, so the request line is skipped; each pass takes the text up to
      // the next CRLF or the end of the head.
      for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const std::size_t end = std::min(head.find("\r\n", at + 2), head.size());
        const std::string line = head.substr(at + 2, end - at - 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A missing or unreadable Content-Length counts as 0 (no body); when a header repeats, the
        // last one wins.
        if (name == "content-length") length = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (name == "connection") close = lower(value) == "close";
      }
      // The body is only waited for and then discarded. With head_end 40 and Content-Length 10,
      // the request stays buffered until 54 bytes are present.
      if (buffer_.size() < head_end + 4 + length) break;
      buffer_.erase(0, head_end + 4 + length);
      // Only the request line goes on to answer; headers other than these two, and the body, are
      // not used.
      answer(head.substr(0, head.find("\r\n")), close);
    }
  }

 private:
  void answer(const std::string& request_line, bool close) {
    // "GET /v1/cfg?x=1 HTTP/1.1" -> "GET /v1/cfg"
    const std::size_t sp1 = request_line.find(' ');
    // The cut at the second space drops the HTTP version; without a second space the whole line is
    // kept.
    const std::size_t sp2 = request_line.find(' ', sp1 + 1);
    std::string key = request_line.substr(0, sp2);
    const std::size_t query = key.find('?');
    if (query != std::string::npos) key.erase(query);
    server_.count("requests");
    server_.count("requests:" + key);
    auto it = server_.routes_.find(key);
    HttpServer::Route r;
    if (it != server_.routes_.end()) r = it->second;
    else r.code = 404, r.body = "not found";
    server_.tell(key + " -> " + std::to_string(r.code));
    std::string out = "HTTP/1.1 " + std::to_string(r.code) + " " + reason(r.code) + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : r.headers) {
      out += name + ": " + value + "\r\n";
      typed = typed || lower(name) == "content-type";
    }
    // Without a configured Content-Type, a body starting with '{' or '[' is labelled
    // application/json; anything else, including an empty body, is text/plain.
    if (!typed) out += "Content-Type: " + std::string(!r.body.empty() && (r.body[0] == '{' || r.body[0] == '[') ? "application/json" : "text/plain") + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n" + r.body;
    // The response is built now and sent delay_ms later by the world clock; with Connection:
    // close, the hang-up follows the send in the same callback.
    at(clock().now_ms() + r.delay_ms, [this, out, close] {
      say(out);
      if (close) hang_up();
    });
  }

  HttpServer& server_;
  std::string buffer_;
};

std::map<std::string, HttpServer::Route> HttpServer::read_routes(const YAML::Node& routes) {
  std::map<std::string, Route> out;
  for_each_key(routes, "routes", {}, [&](const std::string& key, const YAML::Node& v) {
    const std::size_t sp = key.find(' ');
    // A key needs a non-empty method, one space, and a path starting with '/': "GET /v1/cfg"
    // passes, while "GET" or "GET v1" fails.
    if (sp == std::string::npos || sp == 0 || key.size() <= sp + 1 || key[sp + 1] != '/')
      fail(v, "routes: \"" + key + "\" wants a method and a path, such as \"GET /v1/cfg\"");
    Route r;
    for_each_key(v, key, {"code", "body", "headers", "delay"}, [&](const std::string& k, const YAML::Node& x) {
      // code is limited to 100..599; omitted keys keep the Route defaults of 200, empty body, no
      // headers and no delay.
      if (k == "code") r.code = static_cast<int>(integer(x, k, 100, 599));
      else if (k == "body") r.body = text(x, k);
      else if (k == "delay") r.delay_ms = duration_ms(x, k);
      else for_each_key(x, "headers", {}, [&](const std::string& name, const YAML::Node& value) { r.headers[name] = text(value, name); });
    });
    // Keys are stored as written, so "get /x" and "GET /x" are different routes, and the lookup in
    // answer is case-sensitive.
    out[key] = r;
  });
  return out;
}

HttpServer::HttpServer(const YAML::Node& config) {
  for_each_key(config, "http-server", {"host", "port", "routes"}, [&](const std::string& key, const YAML::Node& v) {
    if (key == "host") host = text(v, key);
    else if (key == "port") port = static_cast<std::uint16_t>(integer(v, key, 1, 65535));
    else routes_ = read_routes(v);
  });
}

std::unique_ptr<PeerLink> HttpServer::accept(PeerEnd* end) { return std::make_unique<HttpConnection>(*this, end); }

// {routes: {...}}: routes added or replaced mid-run.
WorldModel::Change HttpServer::parse_change(const YAML::Node& change, std::string* error) const {
  try {
    std::map<std::string, Route> routes;
    // The routes are parsed now, before the change runs, so a bad routes block is reported through
    // error instead.
    for_each_key(change, "http-server change", {"peer", "routes"}, [&](const std::string& k, const YAML::Node& v) {
      if (k == "routes") routes = read_routes(v);
    });
    return [routes](WorldModel& m) {
      auto& s = static_cast<HttpServer&>(m);
      // Routes are only added or replaced; routes not named keep their old answers.
      for (const auto& [k, r] : routes) s.routes_[k] = r;
      s.tell("routes changed");
    };
  } catch (const Fault& f) {
    *error = "line " + std::to_string(f.line) + ": " + f.what;
    // An empty Change, together with the message in error, tells the caller that parsing failed.
    return {};
  }
}

}  // namespace corvane
