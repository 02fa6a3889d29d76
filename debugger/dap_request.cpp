/*
 * Checks a peer's message once and turns it into a DapRequest. Arguments are then read through
 * typed readers that throw DapArgumentError, and responses are built from the request's seq and
 * command. member treats an absent member and a JSON null alike. integer_in accepts an unsigned,
 * signed or integral floating number only when it lies within the caller's range.
 */
#include "debugger/dap_request.h"

#include <climits>
#include <cmath>

namespace corvane {

using json = nlohmann::json;

namespace {

// The integer a JSON number stands for, when it is one within [lo, hi].
std::optional<int> integer_in(const json& v, int lo, int hi) {
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    // A negative hi leaves no unsigned number in range, and the range check comes before the cast
    // to int.
    if (hi < 0 || u > static_cast<std::uint64_t>(hi)) return std::nullopt;
    return static_cast<int>(u);
  }
  if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return static_cast<int>(i);
  }
  if (v.is_number_float()) {
    // Every int is exact as a double, so the comparisons decide before any cast.
    double d = v.get<double>();
    // 3.0 gives 3, while 3.5, NaN and infinity are refused.
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // A null member counts as absent, so the readers' fallbacks apply to it too.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

DapParse parse_dap_request(const std::string& body, DapRequest* out, std::string* error) {
  // The parse does not throw: malformed text gives a discarded value, which is treated as no
  // request.
  json msg = json::parse(body, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return DapParse::NOT_REQUEST;
  const json* type = member(msg, "type");
  if (!type || *type != "request") return DapParse::NOT_REQUEST;
  *out = DapRequest{};
  const json* seq = member(msg, "seq");
  std::optional<int> n = seq ? integer_in(*seq, 0, INT_MAX) : std::nullopt;
  if (n) out->seq = *n;
  const json* command = member(msg, "command");
  if (command && command->is_string()) out->command = command->get<std::string>();
  const json* arguments = member(msg, "arguments");
  out->arguments = arguments ? *arguments : json::object();
  // Only the first problem is reported, checked in the order seq, command, arguments.
  if (!n) *error = "a request's \"seq\" is a number from 0 to 2147483647";
  else if (out->command.empty()) *error = "a request names its \"command\" as a text";
  else if (!out->arguments.is_object()) *error = "a request's \"arguments\" are an object";
  else return DapParse::REQUEST;
  // A bad request's arguments become an empty object, so the always-an-object rule holds, while
  // seq and command stay for the error response to echo.
  out->arguments = json::object();
  return DapParse::BAD_REQUEST;
}

int int_arg(const json& object, const char* key, std::optional<int> fallback, int lo, int hi) {
  const json* v = member(object, key);
  // A fallback is used only when the member is absent. A present value is always checked, so with
  // fallback 0, "count": -1 still throws.
  if (!v && fallback) return *fallback;
  std::optional<int> n = v ? integer_in(*v, lo, hi) : std::nullopt;
  if (!n)
    throw DapArgumentError("\"" + std::string(key) + "\" is an integer from " + std::to_string(lo) + " to " +
                           std::to_string(hi));
  return *n;
}

std::string text_arg(const json& object, const char* key, std::optional<std::string> fallback) {
  const json* v = member(object, key);
  if (!v && fallback) return *fallback;
  if (!v || !v->is_string()) throw DapArgumentError("\"" + std::string(key) + "\" is a text");
  return v->get<std::string>();
}

bool bool_arg(const json& object, const char* key, bool fallback) {
  const json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) throw DapArgumentError("\"" + std::string(key) + "\" is true or false");
  return v->get<bool>();
}

json object_arg(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v) return json::object();
  if (!v->is_object()) throw DapArgumentError("\"" + std::string(key) + "\" is an object");
  return *v;
}

json array_arg(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v) return json::array();
  if (!v->is_array()) throw DapArgumentError("\"" + std::string(key) + "\" is a list");
  return *v;
}

json dap_response(const DapRequest& req, json body, const std::string* message) {
  // success is true exactly when no message is given, and an error response carries the message
  // instead of the body.
  json msg = {{"type", "response"}, {"request_seq", req.seq}, {"success", message == nullptr}, {"command", req.command}};
  if (message) msg["message"] = *message;
  else msg["body"] = std::move(body);
  return msg;
}

}  // namespace corvane
