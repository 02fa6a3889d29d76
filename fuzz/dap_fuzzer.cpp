// The debug adapter's side of the wire: the bytes an editor (or anyone on the
// machine, at the window's port) sends, through the framing, the request
// check and the argument readers the session reads every field with. Oracle:
// each framed body is a request answered (a response naming its seq and
// command, success or an error message) or dropped; a reader gives a value
// within its bounds or refuses with DapArgumentError, nothing else — no other
// exception, no cast of a number that does not fit (UBSan watches those).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debugger/dap_framing.h"
#include "debugger/dap_request.h"

using namespace corvane;
using json = nlohmann::json;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every reader on every member, then into nested objects and lists, as the
// session reads source.path, breakpoints[].line and the rest.
void read_every_member(const json& object, int depth) {
  if (depth > 8) return;
  for (const auto& [key, value] : object.items()) {
    const char* k = key.c_str();
    try {
      const int n = int_arg(object, k, std::nullopt, 0, INT_MAX);
      check(n >= 0);
    } catch (const DapArgumentError&) {
    }
    try {
      const int n = int_arg(object, k, -1, -5, 5);
      check(n >= -5 && n <= 5);
    } catch (const DapArgumentError&) {
    }
    try {
      text_arg(object, k, std::nullopt);
      check(value.is_string());
    } catch (const DapArgumentError&) {
      check(!value.is_string());
    }
    try {
      bool_arg(object, k, false);
    } catch (const DapArgumentError&) {
      check(!value.is_boolean());
    }
    try {
      json inner = object_arg(object, k);
      check(inner.is_object());
      read_every_member(inner, depth + 1);
    } catch (const DapArgumentError&) {
    }
    try {
      for (const json& item : array_arg(object, k))
        if (item.is_object()) read_every_member(item, depth + 1);
    } catch (const DapArgumentError&) {
    }
  }
}

void serve(const std::string& body) {
  DapRequest req;
  std::string error;
  const DapParse parsed = parse_dap_request(body, &req, &error);
  if (parsed == DapParse::NOT_REQUEST) return;
  check(req.arguments.is_object() && req.seq >= 0);
  check((parsed == DapParse::BAD_REQUEST) == !error.empty());
  const json response = parsed == DapParse::REQUEST ? dap_response(req, json::object()) : dap_response(req, {}, &error);
  check(response["request_seq"] == req.seq && response["command"] == req.command);
  check(response["success"] == (parsed == DapParse::REQUEST));
  // What leaves must frame and read back as one message.
  const std::string out = dap_frame(response.dump(-1, ' ', false, json::error_handler_t::replace));
  DapFrameReader back;
  back.feed(out.data(), out.size());
  std::string again;
  check(back.next(&again) == DapFrameReader::MESSAGE && json::parse(again, nullptr, false) == response);
  if (parsed == DapParse::REQUEST) read_every_member(req.arguments, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the byte stream itself, fed in two pieces to cross a frame.
  DapFrameReader frames;
  const std::size_t half = size / 2;
  frames.feed(reinterpret_cast<const char*>(data), half);
  std::string body;
  for (int round = 0; round < 2; ++round) {
    DapFrameReader::Result r;
    while ((r = frames.next(&body)) == DapFrameReader::MESSAGE) {
      check(body.size() <= DapFrameReader::MAX_BODY);
      serve(body);
    }
    if (r == DapFrameReader::BAD_HEADER) return 0;  // the connection would be let go
    if (round == 0) frames.feed(reinterpret_cast<const char*>(data) + half, size - half);
  }
  // A bare body as well: the framing is easy to get right, the JSON not.
  serve(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
