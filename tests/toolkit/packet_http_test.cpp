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

struct Response {
  int code;
  std::optional<std::string> body;
  bool operator==(const Response&) const = default;
};

// A parser with its header list, fed with text chunks.
struct Client {
  explicit Client(std::uint16_t size = 1024) : parser(static_cast<std::uint16_t>(size + 2)) {}
  http::Parser parser;
  http::HeaderList headers;
  std::vector<Response> got;
  void feed(std::string_view chunk) {
    parser.feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), &headers,
                [this](int code, const std::string* body) {
                  got.push_back(Response{code, body ? std::optional<std::string>(*body) : std::nullopt});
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

  Client empty(64);  // only the last chunk: waits until the buffer is full
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
  empty.feed(head);
  EXPECT_TRUE(empty.got.empty());
  empty.feed(std::string(64, 'z'));
  ASSERT_EQ(empty.got.size(), 1u);
  EXPECT_EQ(empty.got[0].body->substr(0, 5), "0\r\n\r\n");
  EXPECT_EQ(empty.got[0].body->size(), 64 - (head.size() - 5));

  Client none;
  none.feed("HTTP/1.1 204 No Content\r\nServer: t\r\n\r\n");
  EXPECT_EQ(none.got, (std::vector<Response>{{204, std::nullopt}}));
}

TEST(PacketHttp, OnlyAStatusLineStartsAResponse) {
  Client c;
  for (const char* chunk : {"HTTP/1.1 099 Low\r\n\r\n", "xHTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1-200 OK\r\n\r\n",
                            "HTTP/1.1 xyz OK\r\n\r\n", "HTTP/1.1 200\r\n\r"}) {  // the last: only 15 bytes
    c.feed(chunk);
  }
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
  EXPECT_EQ(c.text("Server"), "two");
  EXPECT_EQ(c.text("X-A"), "<none>");
  // Framing comes from the response's own lines: a chunked response leaves
  // nothing behind for the next one, and one with neither field has no body.
  c.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  c.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  c.feed("HTTP/1.1 200 OK\r\nServer: three\r\n\r\nrest");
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
  EXPECT_EQ(c.text("A"), "spaced");
  EXPECT_EQ(c.headers.number("Content-Length-X"), 12);
  EXPECT_EQ(c.text("B"), "<none>");
}

TEST(PacketHttp, ResponsesLongerThanTheBufferAreCut) {
  Client c(32);
  const std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  ASSERT_GT(r.size(), 32u);
  c.feed(r);  // the header end never fits: nothing to deliver
  EXPECT_TRUE(c.got.empty());

  Client d(48);
  d.feed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'b'));
  ASSERT_EQ(d.got.size(), 1u);  // the buffer filled: the body is what fitted
  EXPECT_EQ(d.got[0].body, std::string(48 - 40, 'b'));
}

TEST(PacketHttp, ChunkedDecoding) {
  const struct {
    const char* body;
    long size;
    const char* data;
  } cases[] = {
      {"4\r\nabcd\r\n3\r\nxyz\r\n0\r\n\r\n", 7, "abcdxyz"},
      {"4\r\nabcd\r\n", -1, ""},  // more chunks may follow: not the whole body yet
      {"4\r\nabcd\r\n0", 4, "abcd"},
      {"a\r\n0123456789\r\n0\r\n", 10, "0123456789"},
      {"4\r\nab", -1, ""},
      {"4\r\nabcd\r", -1, ""},
      {"4", -1, ""},
      {"", -1, ""},
      {"0\r\n\r\n", 0, ""},
      {"zz\r\n", 0, ""},
      {"-4\r\nabcd\r\n", 0, ""},  // a negative size ends the body instead of reading backwards
      {"FFFFFFFFFFFFFFFFFFFF\r\nab", -1, ""},
  };
  for (const auto& c : cases) {
    const std::string b = c.body;
    std::string out;
    EXPECT_EQ(http::decode_chunked(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), nullptr), c.size)
        << c.body;
    http::decode_chunked(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), &out);
    if (c.size > 0) {
      EXPECT_EQ(out, c.data) << c.body;
    }
  }
}
