/*
 * Checks the HTTP request builder and the response parser. request() builds a request for host h
 * and path /x. Client owns a parser and its header list, feeds it text chunks and records each
 * delivered response: its code, its body (none when the parser passes no body) and whether the
 * body was cut. Most tests feed a stream in two pieces, cut at every position past the status
 * line, and expect the same responses each time. The parser must therefore keep state across feed
 * calls, and each new response replaces the header list.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tests/toolkit/packet_test_util.h"
#include "toolkit/http.h"

using namespace corvane;
using namespace packet_test;

namespace {

std::string request(std::string_view method, std::string_view body = "", bool keep = true,
                    std::string_view type = http::DEFAULT_CONTENT_TYPE) {
  const Bytes b = http::build_request(method, "h", "/x", body, type, keep);
  return std::string(b.begin(), b.end());
}

// body is nullopt when the parser passes a null body, which is not the same as an empty one.
struct Response {
  int code;
  std::optional<std::string> body;
  bool cut = false;
  bool operator==(const Response&) const = default;
};

// gtest calls this to print a Response in failure messages: the code, the body length and first 40
// characters, and "cut".
void PrintTo(const Response& r, std::ostream* os) {
  *os << r.code << (r.body ? " body[" + std::to_string(r.body->size()) + "] " + r.body->substr(0, 40) : " -")
      << (r.cut ? " cut" : "");
}

// A parser with its header list, fed with text chunks.
struct Client {
  // The parser gets size + 2. With size 48, the tests below see 48 bytes of status line, headers
  // and body kept.
  explicit Client(std::uint16_t size = 1024) : parser(static_cast<std::uint16_t>(size + 2)) {}
  http::Parser parser;
  http::HeaderList headers;
  std::vector<Response> got;
  void feed(std::string_view chunk) {
    parser.feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), &headers,
                [this](int code, const std::string* body) {
                  // body_cut is read inside the callback, while it still describes the response
                  // being delivered.
                  got.push_back(Response{code, body ? std::optional<std::string>(*body) : std::nullopt,
                                         parser.body_cut()});
                  return true;
                });
  }
  std::string text(std::string_view name) const {
    const auto* f = headers.find(name);
    return f ? f->text : "<none>";
  }
};

}  // namespace

TEST(PacketHttp, BuildsRequests) {
  EXPECT_EQ(request("GET"), "GET /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(request("GET", "", false), "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(request("POST", "a=1"),
            "POST /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1");
  EXPECT_EQ(request("POST", "{}", true, "application/json"),
            "POST /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n"
            "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  // Only an exact POST with a body carries one.
  EXPECT_EQ(request("post", "a=1"), "post /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(request("POST", ""), "POST /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n");
}

TEST(PacketHttp, ContentLengthBodyWhereverTheResponseIsCut) {
  const std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: t\r\n\r\nhello";
  // Every cut that leaves the status line whole in the first chunk (over 15 bytes).
  for (std::size_t cut = 16; cut <= r.size(); ++cut) {
    Client c;
    c.feed(r.substr(0, cut));
    if (cut < r.size()) {
      // Nothing is delivered until the last body byte arrives.
      EXPECT_TRUE(c.got.empty()) << cut;
    }
    c.feed(r.substr(cut));
    EXPECT_EQ(c.got, (std::vector<Response>{{200, "hello"}})) << cut;
    const auto* length = c.headers.find("Content-Length");
    ASSERT_NE(length, nullptr);
    EXPECT_TRUE(length->is_number);
    EXPECT_EQ(length->number, 5);
    EXPECT_EQ(c.text("Server"), "t");
  }
}

TEST(PacketHttp, ChunkedAndBodylessResponses) {
  Client c;
  c.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  c.feed("4\r\nabcd\r\n3\r");
  EXPECT_TRUE(c.got.empty());  // the second chunk is incomplete
  c.feed("\nxyz\r\n");
  EXPECT_TRUE(c.got.empty());  // whole chunks, but not the last one yet
  c.feed("0\r\n\r\n");
  EXPECT_EQ(c.got, (std::vector<Response>{{200, "abcdxyz"}}));

  Client empty;  // only the last chunk: an empty body, at once
  empty.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  EXPECT_EQ(empty.got, (std::vector<Response>{{200, ""}}));

  Client none;
  none.feed("HTTP/1.1 204 No Content\r\nServer: t\r\n\r\n");
  // A response with neither a length nor chunked framing is delivered with no body.
  EXPECT_EQ(none.got, (std::vector<Response>{{204, std::nullopt}}));
}

TEST(PacketHttp, OnlyAStatusLineStartsAResponse) {
  Client c;
  // Each chunk breaks one rule: the code 099, text before HTTP, a dash instead of a blank, a code
  // that is not digits, and a response too short to hold a status line.
  for (const char* chunk : {"HTTP/1.1 099 Low\r\n\r\n", "xHTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1-200 OK\r\n\r\n",
                            "HTTP/1.1 xyz OK\r\n\r\n", "HTTP/1.1 200\r\n\r"}) {  // the last: only 15 bytes
    c.feed(chunk);
  }
  // The rejected text leaves no state behind that blocks the response fed next.
  EXPECT_TRUE(c.got.empty());
  // Blanks before the digits are read like any text-to-integer conversion.
  c.feed("HTTP/1.0   302 Found\r\nLocation: /y\r\n\r\n");
  EXPECT_EQ(c.got, (std::vector<Response>{{302, std::nullopt}}));
}

TEST(PacketHttp, EachResponseStartsWithFreshHeaders) {
  Client c;
  c.feed("HTTP/1.1 200 OK\r\nServer: one\r\nX-A: 1\r\nContent-Length: 2\r\n\r\nok");
  c.feed("HTTP/1.1 404 Not Found\r\nServer: two\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(c.got, (std::vector<Response>{{200, "ok"}, {404, ""}}));
  // The header list holds only the last response's fields, so Server is two and X-A is gone.
  EXPECT_EQ(c.text("Server"), "two");
  EXPECT_EQ(c.text("X-A"), "<none>");
  // Framing comes from the response's own lines: a chunked response leaves
  // nothing behind for the next one, and one with neither field has no body.
  c.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  c.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  c.feed("HTTP/1.1 200 OK\r\nServer: three\r\n\r\nrest");
  // The "rest" after a response with no framing is not delivered as a body.
  EXPECT_EQ(c.got, (std::vector<Response>{{200, "ok"}, {404, ""}, {200, "abc"}, {200, "hello"}, {200, std::nullopt}}));
  EXPECT_EQ(c.text("Transfer-Encoding"), "<none>");
}

TEST(PacketHttp, HeaderNamesMatchInAnyCase) {
  for (const char* fields : {"content-length: 5\r\n", "CONTENT-LENGTH: 5\r\n", "Content-length:5\r\n"}) {
    Client c;
    c.feed(std::string("HTTP/1.1 200 OK\r\n") + fields + "\r\nhel");
    EXPECT_TRUE(c.got.empty()) << fields;
    c.feed("lo");
    EXPECT_EQ(c.got, (std::vector<Response>{{200, "hello"}})) << fields;
    // The list holds exactly the one field sent, read as numeric under every spelling.
    ASSERT_EQ(c.headers.fields.size(), 1u);
    EXPECT_TRUE(c.headers.fields[0].is_number) << fields;
  }
  Client chunked;
  chunked.feed("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n");
  EXPECT_TRUE(chunked.got.empty());
  chunked.feed("0\r\n\r\n");
  EXPECT_EQ(chunked.got, (std::vector<Response>{{200, "hello"}}));
}

TEST(PacketHttp, HeaderLinesStopAtALineWithoutColon) {
  Client c;
  c.feed("HTTP/1.1 200 OK\r\nA:  spaced\r\nContent-Length-X: 12abc\r\nbroken line\r\nB: never\r\n\r\n");
  // Blanks after the colon are dropped, and a value of digits followed by text reads as its
  // leading number, 12.
  EXPECT_EQ(c.text("A"), "spaced");
  EXPECT_EQ(c.headers.number("Content-Length-X"), 12);
  // Header parsing stops at the line without a colon, so B is never stored.
  EXPECT_EQ(c.text("B"), "<none>");
}

TEST(PacketHttp, ResponsesLongerThanTheBufferAreCutAndTheNextIsStillFound) {
  Client c(32);
  const std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  ASSERT_GT(r.size(), 32u);
  c.feed(r);  // the header end never fits: nothing to deliver
  EXPECT_TRUE(c.got.empty());

  // The body is counted to its end though only what fits is kept, so the
  // response behind it on the connection is found, wherever the cuts fall.
  const std::string stream = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b') +
                             "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok";
  for (std::size_t cut = 16; cut <= stream.size(); ++cut) {
    Client d(48);
    d.feed(stream.substr(0, cut));
    d.feed(stream.substr(cut));
    // The 40 bytes of status line and headers leave 8 of the 48 for the body, so 8 b's are kept
    // and cut is set. The rest of the 100 bytes is counted and skipped, and the 201 response after
    // it is found.
    EXPECT_EQ(d.got, (std::vector<Response>{{200, std::string(48 - 40, 'b'), true}, {201, "ok"}})) << cut;
  }
}

TEST(PacketHttp, FramingAsRealServersSendIt) {
  // Each case names a framing rule, gives a raw stream, and lists the responses it must yield.
  const struct {
    const char* name;
    std::string stream;
    std::vector<Response> got;
  } cases[] = {
      {"interim responses are skipped",
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       {{200, "hi"}}},
      {"204 and 304 have no body, whatever they announce",
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 784\r\n\r\n"
       "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
       {{304, std::nullopt}, {204, std::nullopt}, {200, "x"}}},
      {"zero bytes are body bytes", std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\x89PN\0\0G", 45),
       {{200, std::string("\x89PN\0\0G", 6)}}},
      {"chunk extensions and trailers are ignored",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\nA ; x\r\n0123456789\r\n"
       "0;end\r\nX-Sum: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
       {{200, "hello0123456789"}, {200, ""}}},
      {"a chunked body larger than the buffer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + std::string("400\r\n") +
           std::string(1024, 'z') + "\r\n0\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\n?",
       {{200, std::string(1024 - 53, 'z'), true}, {404, "?"}}},  // 53: status and header lines
      {"a broken chunk-size line ends the body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\n",
       {{200, "ab", true}}},
      {"101 hands the connection to another protocol",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x05hello", {{101, std::nullopt}}},
  };
  // The chunk size A is hex for 10, and 400 is hex for 1024. "zz" is not a size, so the body ends
  // with what was read so far and cut is set. After 101, the bytes that follow are not parsed as
  // HTTP.
  for (const auto& c : cases) {
    // Whole, then cut at every byte after the first status line.
    for (std::size_t cut = 16; cut <= c.stream.size(); ++cut) {
      Client one;
      one.feed(c.stream.substr(0, cut));
      one.feed(c.stream.substr(cut));
      EXPECT_EQ(one.got, c.got) << c.name << ", cut " << cut;
    }
  }
}
