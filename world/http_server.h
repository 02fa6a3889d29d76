// http-server: answers HTTP/1.1 requests by route ("GET /v1/cfg") with a
// status, headers and a body; an unknown route gets 404. A request that
// asks for "Connection: close" is answered and then the server hangs up.
#pragma once

#include <map>

#include "world/world_model.h"

namespace corvane {

class HttpServer : public PeerModel {
 public:
  explicit HttpServer(const YAML::Node& config);
  std::unique_ptr<PeerModel> copy() const override { return std::make_unique<HttpServer>(*this); }
  std::unique_ptr<PeerLink> accept(PeerEnd* end) override;
  Change parse_change(const YAML::Node& change, std::string* error) const override;

 private:
  friend class HttpConnection;
  struct Route {
    int code = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    std::int64_t delay_ms = 0;
  };
  static std::map<std::string, Route> read_routes(const YAML::Node& routes);
  std::map<std::string, Route> routes_;  // "METHOD /path"
};

}  // namespace corvane
