// The Packet object as scripts see it: one engine per test with Packet
// registered on a context whose clock the test sets.
#include <gtest/gtest.h>

#include <string>

#include "engine/api.h"
#include "toolkit/packet_context.h"

using namespace corvane;

namespace {

// Result of one script run: rc is what execute returned, log is every chunk the host log hook
// received, joined, and error is the engine's error text, filled in only when rc is nonzero.
struct Outcome {
  int rc;
  std::string log;
  std::string error;
};

// Each run gets a fresh engine, but now_ms and ctx belong to the fixture. Parser registrations
// made in ctx therefore outlive the engine that made them and build up across the runs of one test
// until ctx.clear(). The registry tests read ctx.count() after a run for exactly this reason.
class PacketScript : public ::testing::Test {
 protected:
  PacketScript() {
    // The context's clock reads now_ms through this pointer at call time. A test that assigns
    // now_ms between executions changes the time parsers see without touching ctx.
    ctx.clock_ms = [this] { return now_ms; };
  }

  Outcome run(const std::string& script) {
    Outcome r{0, {}, {}};
    EngineHost host;
    // Each chunk is appended with its given length, so embedded NULs survive and the engine's own
    // "\r\n" line endings stay in the raw log for tests that compare it directly.
    host.log = [&r](const char* p, std::size_t n) { r.log.append(p, n); };
    // Every engine this fixture creates registers Packet on its global value against the same ctx,
    // so all runs share one parser registry and one clock.
    host.modules.push_back([this](Engine* e, Value g) { register_packet(e, g, &ctx); });
    EngineOwner e(create_engine(host));
    r.rc = execute(e.get(), "t.js", script.data(), script.size());
    // The error text is read while the engine still exists; EngineOwner destroys it when run
    // returns.
    if (r.rc) r.error = error_text(e.get());
    return r;
  }

  // The printed lines of a run that must succeed, without print's trailing blank.
  std::string lines(const std::string& script) {
    const Outcome r = run(script);
    // EXPECT rather than ASSERT, so a failed run still returns whatever lines it printed and the
    // caller's comparison reports them too.
    EXPECT_EQ(r.rc, 0) << r.error;
    std::string out;
    // Splits the raw log at each "\r\n" and rejoins with "\n". For example "1 3 \r\nok \r\n"
    // becomes "1 3\nok\n". An empty log yields "".
    for (std::size_t at = 0; at < r.log.size();) {
      std::size_t end = r.log.find("\r\n", at);
      if (end == std::string::npos) end = r.log.size();
      std::string line = r.log.substr(at, end - at);
      // print puts a space after its last argument, as the raw "1 \r\n" in
      // CallbackErrorStopsTheChunk shows, so exactly one trailing space is dropped per line.
      if (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      // Skips the two CRLF bytes. When no CRLF is left, end is the log size, so at passes the size
      // and the loop ends; a final line without CRLF still gets its "\n".
      at = end + 2;
    }
    return out;
  }

  // The error text of a run that must fail with this code.
  std::string fails(const std::string& script, int code) {
    const Outcome r = run(script);
    // The script is streamed as failure context. The error text is returned whether or not the
    // code matched, so the caller's message check still runs.
    EXPECT_EQ(r.rc, code) << script;
    return r.error;
  }

  // The clock's starting reading until a test assigns another value.
  std::int64_t now_ms = 1000000;
  PacketContext ctx;
};

}  // namespace

// Enumerates the properties of each object with for-in inside a script and compares the names
// against the expected creation order.
TEST_F(PacketScript, ObjectLayout) {
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"Packet", "Modbus HJ212 MQTT Simple HTTP"},
      {"Packet.Modbus", "packet isValid Parser"},
      {"Packet.MQTT",
       "packet connect disconnect ping subscribe unsubscribe publish puback pubrec pubrel pubcomp isValid Parser "
       "CONNECT CONNACK PUBLISH PUBACK PUBREC PUBREL PUBCOMP SUBSCRIBE SUBACK UNSUBSCRIBE UNSUBACK PINGREQ "
       "PINGRESP DISCONNECT"},
      {"Packet.HTTP", "packet Parser"},
      {"Packet.HJ212.Parser", "create"},
      {"Packet.Simple.Parser.create(function(x) {}, 8)", "__cb__ __ctrl__ parse"},
      {"Packet.HTTP.Parser.create(function(x) {})", "__cb__ __ctrl__ __header__ parse"},
  };
  for (const auto& [object, names] : objects) {
    // The script ends each key with a space and print adds another, so the text is split on spaces
    // and newlines below.
    std::string got = lines("var s = ''; for (var k in " + object + ") s = s + k + ' '; print(s);");
    // Creation order, whichever way the engine walks an object's properties.
    std::vector<std::string> words;
    for (std::size_t at = 0, end; (end = got.find_first_of(" \n", at)) != std::string::npos; at = end + 1) {
      // Pieces of zero length, from doubled separators or the final newline, are skipped, so only
      // property names become words.
      if (end > at) words.push_back(got.substr(at, end - at));
    }
    std::string forward, backward;
    for (const auto& w : words) forward += (forward.empty() ? "" : " ") + w;
    for (auto it = words.rbegin(); it != words.rend(); ++it) backward += (backward.empty() ? "" : " ") + *it;
    // Accepts the names in creation order or in exact reverse, so the test does not depend on
    // which way the engine enumerates.
    EXPECT_TRUE(forward == names || backward == names) << object << ": " << forward;
  }
  // The message-type constants are plain numbers a script can print.
  EXPECT_EQ(lines("print(Packet.MQTT.CONNECT, Packet.MQTT.PINGRESP, Packet.MQTT.DISCONNECT);"), "1 13 14\n");
}

// f is EA, a 16-bit length 0002, the payload 01 02 and two check bytes. isValid(f, 1) is false
// because 1 is not f's head byte, and isValid('x') returns false instead of raising. The head
// argument 0x17E produces head byte 7E. The byte-by-byte feed, the stray 00 and g yield two
// payloads, each with this equal to the parser. The hex-looking string and the number 5 are parsed
// without error and deliver nothing more.
TEST_F(PacketScript, Simple) {
  EXPECT_EQ(lines("var f = Packet.Simple.packet(Bytes.create('0102', 'hex'));"
                  "print(f.hex(true), Packet.Simple.isValid(f), Packet.Simple.isValid(f, 1),"
                  "      Packet.Simple.isValid('x'), Packet.Simple.packet('', 0x17E).hex(true));"
                  "var got = '';"
                  "var p = Packet.Simple.Parser.create(function(b) { got = got + b.hex(true) + (this == p ? 'T' : 'F') + ';'; });"
                  "var g = Packet.Simple.packet(Bytes.create('0A', 'hex'));"
                  "for (var i = 0; i < f.length; i++) p.parse(f.sub(i, 1));"
                  "p.parse(Bytes.create('00', 'hex'));"
                  "for (var i = 0; i < g.length; i++) p.parse(g.sub(i, 1));"
                  "p.parse('EA00020102137'); p.parse(5);"
                  "print(got);"),
            "EA000201021373 true false false 7E00000000\n"
            "0102T;0AT;\n");
  EXPECT_EQ(fails("Packet.Simple.packet();", TYPE_ERROR), "missing argument 1");
  EXPECT_EQ(fails("Packet.Simple.packet(3);", TYPE_ERROR), "argument 1 should be a string or bytes.");
  // Payload length must fit the 16-bit length field: 65536 bytes is a BAD_ARGUMENTS failure, not a
  // TYPE_ERROR.
  EXPECT_EQ(fails("Packet.Simple.packet(Bytes.create(65536));", BAD_ARGUMENTS),
            "data length must be less than 65536.");
}

TEST_F(PacketScript, CreateChecksItsArguments) {
  EXPECT_EQ(fails("Packet.Simple.Parser.create();", TYPE_ERROR), "missing argument callback");
  // A wrong callback type names the type that was given.
  EXPECT_EQ(fails("Packet.Modbus.Parser.create(1);", TYPE_ERROR), "callback should be a function, number given");
  // Sizes the 16-bit capacity cannot hold are refused, not cut.
  EXPECT_EQ(fails("Packet.MQTT.Parser.create(function(x) {}, 0);", BAD_ARGUMENTS), "parser size must be 1 to 65535.");
  EXPECT_EQ(fails("Packet.Simple.Parser.create(function(x) {}, 65536);", BAD_ARGUMENTS),
            "parser size must be 1 to 65535.");
  // HJ212 and HTTP parsers allow at most 65533 where Simple and MQTT allow 65535. The HTTP create
  // below shows 65533 itself is accepted.
  EXPECT_EQ(fails("Packet.HJ212.Parser.create(function(x) {}, 65534);", BAD_ARGUMENTS),
            "parser size must be 1 to 65533.");
  // A negative size is refused with the same message, not wrapped into the valid range.
  EXPECT_EQ(fails("Packet.HTTP.Parser.create(function(x) {}, -1);", BAD_ARGUMENTS), "parser size must be 1 to 65533.");
  EXPECT_EQ(lines("Packet.HTTP.Parser.create(function(x) {}, 65533); print('ok');"), "ok\n");
}

TEST_F(PacketScript, RegistryHoldsAtMostOneHundredParsersPerRun) {
  // One hundred Modbus parsers are accepted and the 101st, of another kind, is refused, so the
  // limit counts parsers of every kind together.
  EXPECT_EQ(fails("for (var i = 0; i < 100; i++) Packet.Modbus.Parser.create(function(x) {}, 4);"
                  "print('100 made'); Packet.HJ212.Parser.create(function(x) {});",
                  BAD_ARGUMENTS),
            "too many parsers (at most 100).");
  // The run's engine is already destroyed here, yet all 100 registrations remain in ctx; only
  // clear() removes them.
  EXPECT_EQ(ctx.count(), 100u);
  ctx.clear();  // the end of a run frees them all
  EXPECT_EQ(ctx.count(), 0u);
  // Once cleared, a new run can create parsers again.
  EXPECT_EQ(lines("Packet.Modbus.Parser.create(function(x) {}); print('again');"), "again\n");
}

// Each snippet calls the Simple parser's parse with a this whose __ctrl__ is missing, a number, an
// unrelated function, or the Modbus parser's block, or moves parse onto the Modbus parser. All
// must fail the same way.
TEST_F(PacketScript, ParseRefusesAnythingButARegisteredParserOfItsKind) {
  const std::string make = "var p = Packet.Simple.Parser.create(function(x) {});"
                           "var m = Packet.Modbus.Parser.create(function(x) {});"
                           "var frame = Packet.Simple.packet('a');";
  const std::string refused = "parse called on an object that is not a parser of this kind.";
  for (const char* attack : {
           "var o = {}; o.parse = p.parse; o.parse(frame);",  // no __ctrl__
           "p.__ctrl__ = 12; p.parse(frame);",               // overwritten with a number
           "p.__ctrl__ = Packet.Simple.packet; p.parse(frame);",  // a foreign value that is no block
           "p.__ctrl__ = m.__ctrl__; p.parse(frame);",       // another protocol's block
           "m.parse = p.parse; m.parse(frame);",
       }) {
    // ctx is not cleared between iterations, so each fresh engine adds two more parsers to the
    // registry; five iterations stay well under the limit of 100.
    EXPECT_EQ(fails(make + attack, TYPE_ERROR), refused) << attack;
  }
  // A block of an earlier run is not one of this run.
  ctx.clear();
  // After ctx.clear(), both p and q are created in this same run. Giving q p's same-kind block
  // still parses successfully, ending with NO_ERROR and an empty error text.
  EXPECT_EQ(fails(make + "var q = Packet.Simple.Parser.create(function(x) {}); q.__ctrl__ = p.__ctrl__; q.parse(frame);",
                  NO_ERROR),
            "");
}

// A parser's control block is data: calling it in any way is a script error,
// never a jump into the block.
TEST_F(PacketScript, ControlBlockCannotBeCalled) {
  for (const char* kind : {"Simple", "Modbus", "HJ212", "MQTT", "HTTP"}) {
    const std::string make = std::string("var p = Packet.") + kind + ".Parser.create(function(x) {});";
    // Besides direct, apply and aliased calls, the two arithmetic forms check that a number
    // derived from the block is not callable either.
    for (const char* call : {"p.__ctrl__();", "p.__ctrl__.apply(null, []);", "var c = p.__ctrl__; c(1, 2);",
                             "(p.__ctrl__ + 0)();", "(p.__ctrl__ + 16)();"}) {
      EXPECT_EQ(fails(make + call, TYPE_ERROR), "calling non-callable") << kind << ": " << call;
    }
  }
}

TEST_F(PacketScript, CallbackErrorStopsTheChunk) {
  // Two frames arrive in one chunk and the callback dies on the first. The script must fail, the
  // log must hold only the first print, and neither the second callback nor the final print may
  // run.
  const Outcome r = run("var n = 0;"
                    "var p = Packet.Simple.Parser.create(function(b) { n++; print(n); die('stop'); });"
                    "var f = Packet.Simple.packet('a');"
                    "var two = Bytes.create(f.length * 2); two.copy(f); two.copy(f, f.length);"
                    "p.parse(two); print('not reached');");
  // run is used rather than fails because only a nonzero code is required, and the raw log keeps
  // print's trailing space and CRLF.
  EXPECT_NE(r.rc, 0);
  EXPECT_EQ(r.log, "1 \r\n");
}

TEST_F(PacketScript, Modbus) {
  // Address 257 keeps only its low byte, as the leading 01 of w shows. The two isValid byte
  // strings differ only in their last byte; a hex string is not accepted as a frame. A 255-byte
  // data block builds a 260-byte frame, while 256 is refused below.
  EXPECT_EQ(lines("var M = Packet.Modbus;"
                  "var w = M.packet(257, 16, 1, 2, Bytes.create('000A0102', 'hex'));"
                  "print(M.packet(1, 3, 0, 10).hex(true), M.packet(1, 0x83, 2).hex(true),"
                  "      M.packet(1, 3, Bytes.create('0005', 'hex')).hex(true), w.sub(0, 11).hex(true), M.isValid(w));"
                  "print(M.isValid(Bytes.create('01030200057848', 'hex')), M.isValid(Bytes.create('01030200057847', 'hex')),"
                  "      M.isValid('01030200057847'), M.packet(1, 3, Bytes.create(255)).length);"),
            "01030000000AC5CD 018302C0F1 01030200057847 01100001000204000A0102 true\n"
            "false true false 260\n");
  // Each wrong argument shape must give its message exactly as written, spelling included.
  for (const auto& [call, message] : std::vector<std::pair<std::string, std::string>>{
           {"M.packet(1, 3, '0');", "param is worng."},
           {"M.packet('1', 3, 0, 1);", "param 1 and param 2 must be number."},
           {"M.packet(1);", "param 1 and param 2 must be number."},
           {"M.packet(1, 3);", "param is worng."},
           {"M.packet(1, 3, 0, 1, Bytes.create(1), 6);", "param is worng."},
           {"M.packet(1, 3, 0, '1');", "param is worng."},
           {"M.packet(1, 3, 0, 1, 'x');", "param is worng."},
           {"M.packet(1, 3, Bytes.create(256));", "data length must be less them 256."},
           {"M.packet(1, 3, 0, 1, Bytes.create(256));", "data length must be less them 256."},
       }) {
    EXPECT_EQ(fails("var M = Packet.Modbus;" + call, BAD_ARGUMENTS), message) << call;
  }
}

// Uses one engine across several executions so that parser p and any partial frame it holds
// survive while now_ms moves between them.
TEST_F(PacketScript, ModbusParserPausesOnTheBoxClock) {
  // One engine, several pieces of script, the box clock moved in between.
  std::string log;
  EngineHost host;
  host.log = [&log](const char* p, std::size_t n) { log.append(p, n); };
  host.modules.push_back([this](Engine* e, Value g) { register_packet(e, g, &ctx); });
  EngineOwner owner(create_engine(host));
  Engine* e = owner.get();
  // Every piece must succeed; otherwise the engine's error text is reported.
  auto exec = [&](const std::string& text) {
    EXPECT_EQ(execute(e, "t.js", text.data(), text.size()), 0) << error_text(e);
  };
  exec("var got = '';"
       "var p = Packet.Modbus.Parser.create(function(it) {"
       "  got = got + it.addr + ' ' + it.cmd + ' ' + it.data.hex(true) + ';'; });"
       "var f = Bytes.create('01030200057847', 'hex');");
  now_ms = 5000;
  // The frame is split into its first 3 bytes and the rest.
  exec("p.parse(f.sub(0, 3));");
  now_ms = 6999;  // still within one clock second of 5 s
  exec("p.parse(f.sub(3)); print(got); got = '';");
  // This half is fed while the clock still reads 6999, so the gap to the next piece is 2001 ms.
  exec("p.parse(f.sub(0, 3));");
  now_ms = 9000;  // more than one second later: the partial frame is gone
  // The tail alone is not a frame, so got stays empty and this prints only " ", giving the " \r\n"
  // in the expected log.
  exec("p.parse(f.sub(3)); print(got);");
  // A whole frame fed at one instant is delivered regardless of the earlier timeout.
  exec("p.parse(f); print(got);");
  // The engine is destroyed before the log is compared, while log and ctx, which its hooks
  // capture, still exist.
  owner.reset();
  EXPECT_EQ(log, "1 3 020005; \r\n \r\n1 3 020005; \r\n");
}

TEST_F(PacketScript, Hj212) {
  // A 10-character data string gives a 22-byte envelope, 12 bytes of framing. isValid accepts both
  // the string and its Bytes form, and rejects a hand-built string of the same shape. Fed one byte
  // at a time after leading junk, the parser delivers each envelope's inner data string once.
  EXPECT_EQ(lines("var H = Packet.HJ212;"
                  "var env = H.packet('QN=1;ST=32');"
                  "print(env.length, H.isValid(env), H.isValid(Bytes.create(env)), H.isValid('##0010QN=1;ST=335780\\r\\n'));"
                  "var got = '';"
                  "var p = H.Parser.create(function(s) { got = got + '[' + s + ']'; });"
                  "var b = Bytes.create('junk' + env + env);"
                  "for (var i = 0; i < b.length; i++) p.parse(b.sub(i, 1));"
                  "print(got);"),
            "22 true true false\n"
            "[QN=1;ST=32][QN=1;ST=32]\n");
  std::string long_text(1025, 'x');
  EXPECT_EQ(fails("Packet.HJ212.packet('" + long_text + "');", BAD_ARGUMENTS), "data length must be less them 1024.");
  // 1024 characters are accepted and give 1036 bytes, the same 12 bytes of framing as 22 = 10 + 12
  // above.
  EXPECT_EQ(lines("print(Packet.HJ212.packet('" + long_text.substr(1) + "').length);"), "1036\n");
  // HJ212 packet accepts only a string, while isValid accepts a string or bytes.
  EXPECT_EQ(fails("Packet.HJ212.packet(5);", TYPE_ERROR), "data should be a string, number given");
  EXPECT_EQ(fails("Packet.HJ212.isValid();", TYPE_ERROR), "missing argument 1");
  EXPECT_EQ(fails("Packet.HJ212.isValid(5);", TYPE_ERROR), "argument 1 should be a string or bytes.");
}

TEST_F(PacketScript, MqttBuilders) {
  // An empty client id is accepted when the third argument is 1, unlike the failing ('', 60, 0)
  // case. pubcomp(65537) carries the same id bytes as pubrec(1). In the last line the 70000-byte
  // body plus the 2-byte topic length and the topic "t" give a remaining length of 70003, encoded
  // in the three bytes F3 A2 04.
  EXPECT_EQ(lines("var Q = Packet.MQTT;"
                  "print(Q.connect('abc').hex(true), Q.connect('', 30, 1).hex(true));"
                  "print(Q.publish('a/b', 'hi').hex(true), Q.publish('a/b', Bytes.create('hi'), 1, 10).hex(true));"
                  "print(Q.subscribe(1, 'a', 0).hex(true), Q.unsubscribe(1, 'a').hex(true));"
                  "print(Q.puback(258).hex(true), Q.pubrec(1).hex(true), Q.pubrel(1).hex(true), Q.pubcomp(65537).hex(true));"
                  "print(Q.packet(12).hex(true), Q.packet(3, Bytes.create('x'), 1, 1, 1).hex(true), Q.packet(3, 'x').hex(true));"
                  "print(Q.disconnect().hex(true), Q.ping().hex(true), Q.isValid(Q.publish('a/b', 'hi')), Q.isValid('x'));"
                  "print(Q.publish('t', Bytes.create(70000)).sub(0, 4).hex(true));"),
            "100F00044D5154540402003C0003616263 100C00044D5154540402001E0000\n"
            "30070003612F626869 32090003612F62000A6869\n"
            "8206000100016100 A2050001000161\n"
            "40020102 50020001 62020001 70020001\n"
            "C000 3B0178 3000\n"
            "E000 C000 true false\n"
            "30F3A204\n");
}

TEST_F(PacketScript, MqttBuilderErrors) {
  // Missing or wrongly typed arguments give TYPE_ERROR, and values out of range give
  // BAD_ARGUMENTS. The number in "topic 2" and "qos 2" counts topic/qos pairs from 1. A negative
  // packet id is accepted at qos 0, since the last case fails only on retain.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"Q.packet()", TYPE_ERROR, "missing argument packet type"},
      {"Q.packet('3')", TYPE_ERROR, "packet type should be a number, string given"},
      {"Q.packet(0)", BAD_ARGUMENTS, "packet type error."},
      {"Q.packet(16)", BAD_ARGUMENTS, "packet type error."},
      {"Q.packet(3, 0, 3)", BAD_ARGUMENTS, "qos error."},
      {"Q.packet(3, 0, -1)", BAD_ARGUMENTS, "qos error."},
      {"Q.packet(3, 0, 0, 2)", BAD_ARGUMENTS, "dup error."},
      {"Q.packet(3, 0, 0, 0, 2)", BAD_ARGUMENTS, "retain error."},
      {"Q.connect()", TYPE_ERROR, "missing argument client id"},
      {"Q.connect('', 60, 0)", BAD_ARGUMENTS, "client id and clear session error."},
      {"Q.subscribe(1)", BAD_ARGUMENTS, "param count error."},
      {"Q.subscribe(1, 'a', 0, 'b')", BAD_ARGUMENTS, "param count error."},
      {"Q.subscribe('1', 'a', 0)", TYPE_ERROR, "packet id should be a number, string given"},
      {"Q.subscribe(65536, 'a', 0)", BAD_ARGUMENTS, "packet id error."},
      {"Q.subscribe(-1, 'a', 0)", BAD_ARGUMENTS, "packet id error."},
      {"Q.subscribe(1, 'a', 0, 5, 1)", TYPE_ERROR, "topic should be a string, number given"},
      {"Q.subscribe(1, 'a', 0, '', 1)", BAD_ARGUMENTS, "topic 2 error."},
      {"Q.subscribe(1, 'a', 0, 'b', '1')", TYPE_ERROR, "qos should be a number, string given"},
      {"Q.subscribe(1, 'a', 0, 'b', 3)", BAD_ARGUMENTS, "qos 2 error."},
      {"Q.unsubscribe(1)", BAD_ARGUMENTS, "param count error."},
      {"Q.unsubscribe(1, 'a', '')", BAD_ARGUMENTS, "topic 2 error."},
      {"Q.publish()", TYPE_ERROR, "missing argument topic"},
      {"Q.publish('')", BAD_ARGUMENTS, "topic error."},
      {"Q.publish('t')", BAD_ARGUMENTS, "param count error."},
      {"Q.publish('t', 5)", BAD_ARGUMENTS, "param count error."},
      {"Q.publish('t', 'x', 3)", BAD_ARGUMENTS, "qos error."},
      {"Q.publish('t', 'x', 1)", BAD_ARGUMENTS, "packet id error."},
      {"Q.publish('t', 'x', 2, 65536)", BAD_ARGUMENTS, "packet id error."},
      {"Q.publish('t', 'x', 1, 1, 2)", BAD_ARGUMENTS, "dup error."},
      {"Q.publish('t', 'x', 0, -1, 0, 2)", BAD_ARGUMENTS, "retain error."},
      {"Q.puback()", TYPE_ERROR, "missing argument packet id"},
  };
  for (const auto& [call, code, message] : cases) {
    // Each case runs in a fresh engine with Q bound to Packet.MQTT.
    EXPECT_EQ(fails("var Q = Packet.MQTT; " + call + ";", code), message) << call;
  }
}

TEST_F(PacketScript, MqttParserItems) {
  // show lists only the fields an item defines, in a fixed key order, with bytes in hex and arrays
  // joined. The PUBLISH split across two chunks is delivered once, when complete. The bare 3000
  // PUBLISH comes back with only its type and an empty data field, not topic and body.
  EXPECT_EQ(lines("var out = '';"
                  "function show(it) {"
                  "  var s = '';"
                  "  var keys = ['type', 'present', 'code', 'qos', 'dup', 'retain', 'topic', 'id', 'body', 'data'];"
                  "  for (var i = 0; i < keys.length; i++) {"
                  "    var k = keys[i];"
                  "    var v = it[k];"
                  "    if (typeof v == 'undefined') continue;"
                  "    if (typeof v == 'bytes') v = v.hex(true);"
                  "    else if (typeof v == 'object' || typeof v == 'array') v = v.join(',');"
                  "    s = s + k + '=' + v + ' ';"
                  "  }"
                  "  return s;"
                  "}"
                  "var p = Packet.MQTT.Parser.create(function(it) { out = out + show(it) + (this == p ? '' : 'bad this') + '|'; });"
                  "p.parse(Bytes.create('20020000', 'hex'));"
                  "p.parse(Bytes.create('9003000100', 'hex'));"
                  "p.parse(Bytes.create('D000', 'hex'));"
                  "p.parse(Bytes.create('40020005', 'hex'));"
                  "p.parse(Bytes.create('E000', 'hex'));"
                  "p.parse(Bytes.create('3B0900', 'hex')); p.parse(Bytes.create('03612F62000A6869', 'hex'));"
                  "p.parse(Bytes.create('3000', 'hex'));"
                  "print(out);"),
            "type=2 present=0 code=0 |type=9 code=0 id=1 |type=13 |type=4 id=5 |type=14 data= |"
            "type=3 qos=1 dup=1 retain=1 topic=a/b id=10 body=6869 |type=3 data= |\n");
}

TEST_F(PacketScript, Http) {
  // The expected POST tail as uppercase hex, one byte as two digits, matching hex(true).
  std::string post_tail;
  for (unsigned char c : std::string("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1")) {
    static const char* digits = "0123456789ABCDEF";
    // High nibble first, then low nibble.
    post_tail += digits[c >> 4];
    post_tail += digits[c & 15];
  }
  // The first response's body is split across two chunks and delivered once its Content-Length of
  // 5 is met. The chunked second response delivers abcd. Every response gets the parser's own
  // __header__ object, and no field from the first response carries into the second or remains
  // afterwards.
  EXPECT_EQ(lines("var H = Packet.HTTP;"
                  "print(H.packet('GET', 'h', '/x', 'ignored', 'text/plain', 0).length,"
                  "     H.packet('POST', 'h', '/x', Bytes.create('a=1')).sub(51).hex(true));"
                  "var out = '';"
                  "function shown(v) { return typeof v == 'undefined' ? '-' : v; }"
                  "var p = H.Parser.create(function(r) {"
                  "  out = out + r.code + ' ' + (r.header == p.__header__ ? 'shared ' : 'other ')"
                  "      + shown(r.header['Content-Length']) + ' ' + shown(r.header.Server) + ' '"
                  "      + (typeof r.body == 'undefined' ? '-' : r.body) + '|';"
                  "});"
                  "p.parse(Bytes.create('HTTP/1.1 200 OK\\r\\nServer: one\\r\\nContent-Length: 5\\r\\n\\r\\nhe'));"
                  "p.parse(Bytes.create('llo'));"
                  "p.parse(Bytes.create('HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n4\\r\\nabcd\\r\\n0\\r\\n\\r\\n'));"
                  "print(out, typeof p.__header__['Content-Length']);"),
            "47 " + post_tail + "\n"
            "200 shared 5 one hello|200 shared - - abcd| undefined\n");
  // HTTP builder argument errors are all TYPE_ERROR, including the missing host and uri.
  EXPECT_EQ(fails("Packet.HTTP.packet();", TYPE_ERROR), "method must be specified.");
  EXPECT_EQ(fails("Packet.HTTP.packet('GET', 'h');", TYPE_ERROR), "host and uri must be specified.");
  EXPECT_EQ(fails("Packet.HTTP.packet('GET', 'h', '/', 5);", TYPE_ERROR), "argument 4 should be a string or bytes.");
  // A header object the script replaced is started afresh, not written through.
  EXPECT_EQ(lines("var p = Packet.HTTP.Parser.create(function(r) { print(r.code, typeof r.header, r.header.A); });"
                  "p.__header__ = 7;"
                  "p.parse(Bytes.create('HTTP/1.1 204 No\\r\\nA: b\\r\\n\\r\\n'));"),
            "204 object b\n");
}

// The parser is never stored in a variable, so the callback reaches it only through this. Fifty
// frames plus the one re-fed on the first call give 51 callbacks, each of which must see the
// payload ab.
TEST_F(PacketScript, CallbacksMayCollectAndReenter) {
  // The parser is referenced by nothing but the call itself while gc() runs
  // inside the callback; the callback also feeds the parser again.
  EXPECT_EQ(lines("var seen = '';"
                  "var f = Packet.Simple.packet('ab');"
                  "var many = Bytes.create(f.length * 50);"
                  "for (var i = 0; i < 50; i++) many.copy(f, i * f.length);"
                  "var n = 0;"
                  "Packet.Simple.Parser.create(function(b) {"
                  "  n++; gc(); var junk = Bytes.create(100).hex() + n;"
                  "  if (n == 1) this.parse(f);"
                  "  if (b.gets() != 'ab') seen = seen + 'bad ';"
                  "}, 64).parse(many);"
                  "print(n, seen == '' ? 'all ab' : seen);"),
            "51 all ab\n");
}
