// A Debug Adapter Protocol request as the session trusts it. A peer may send
// any JSON at all; it is checked here once, and arguments are read only
// through the readers below, so no field of a wrong type or of an
// unrepresentable size can reach a cast or an exception nobody catches.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane {

struct DapRequest {
  int seq = 0;               // 0 when the peer's was unusable
  std::string command;       // "" when the peer's was unusable
  nlohmann::json arguments;  // always an object
};

enum class DapParse {
  REQUEST,      // *out is a request to serve
  BAD_REQUEST,  // a request with unusable fields: answer with *error
  NOT_REQUEST,  // not a request at all (no JSON object, an event...): drop it
};
DapParse parse_dap_request(const std::string& body, DapRequest* out, std::string* error);

// An argument of the wrong type or out of its range; its text names it.
struct DapArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Readers of one member of an object (`object` must be one). Absent or null
// members give `fallback`; without a fallback they are an error too.
// Numbers must be integers (an integral float is one) within [lo, hi].
int int_arg(const nlohmann::json& object, const char* key, std::optional<int> fallback, int lo, int hi);
std::string text_arg(const nlohmann::json& object, const char* key, std::optional<std::string> fallback);
bool bool_arg(const nlohmann::json& object, const char* key, bool fallback);
// An object or array member; absent or null gives an empty one.
nlohmann::json object_arg(const nlohmann::json& object, const char* key);
nlohmann::json array_arg(const nlohmann::json& object, const char* key);

// The response to `req`; `message` set makes it an error response.
nlohmann::json dap_response(const DapRequest& req, nlohmann::json body, const std::string* message = nullptr);

}  // namespace corvane
