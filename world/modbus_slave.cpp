/*
 * Simulates a Modbus RTU slave on a UART. Bytes from the box are gathered into frames using the
 * time gap between pieces and the length each request declares. Each valid frame addressed to this
 * slave, or broadcast, is served from the four register maps. The answer goes out after the
 * configured delay plus a seeded jitter. The same key reader fills settings from the world file
 * and from changes; a change is parsed into a copy and applied later as a closure on the live
 * model. Fault settings decide, per request or per answer, whether an answer is withheld or sent
 * spoiled.
 */
#include "world/modbus_slave.h"

#include "toolkit/modbus.h"
#include "world/seeded_draw.h"
#include "world/world_yaml.h"

namespace corvane {
namespace {

using namespace world_yaml;

// Pieces further apart than this belong to different frames (RTU's silent
// interval, widened: a script cannot send closer than its own event turns).
constexpr std::int64_t FRAME_GAP_MS = 50;

// The Modbus function codes this slave serves; any other code gets an ILLEGAL_FUNCTION exception
// in answer.
enum : std::uint8_t {
  READ_COILS = 1, READ_DISCRETE = 2, READ_HOLDING = 3, READ_INPUT = 4,
  WRITE_COIL = 5, WRITE_REGISTER = 6, WRITE_COILS = 15, WRITE_REGISTERS = 16,
};
// Exception codes, sent after the function code with its top bit set.
enum : std::uint8_t { ILLEGAL_FUNCTION = 1, ILLEGAL_ADDRESS = 2, ILLEGAL_VALUE = 3 };

// Reads a big-endian 16-bit field, the byte order of every Modbus field.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The whole request's length from its first bytes, 0 while unknown, -1 for
// a function this slave does not know (then the frame is taken as 8 bytes).
long request_length(const std::string& b) {
  // With fewer than two bytes the function code is not known yet.
  if (b.size() < 2) return 0;
  const auto func = static_cast<std::uint8_t>(b[1]);
  // Functions 15 and 16 carry a byte count at offset 6, after address, function, start and
  // quantity. The frame is those 7 bytes, the data and a 2-byte CRC, so writing 2 registers (count
  // 4) takes 13 bytes. Until byte 6 arrives the length is unknown.
  if (func == WRITE_COILS || func == WRITE_REGISTERS) return b.size() < 7 ? 0 : 9 + static_cast<std::uint8_t>(b[6]);
  // Every other function, known or not, is taken as 8 bytes: address, function, two 16-bit fields
  // and the CRC.
  return 8;
}

template <class V, class Read>
void read_map(const YAML::Node& node, const std::string& what, std::map<std::uint16_t, V>* out, Read read) {
  // A repeated register number keeps the last value read.
  if (!node.IsMap()) fail(node, what + " wants a mapping of register numbers to values, such as {0: 230}");
  for (auto it = node.begin(); it != node.end(); ++it)
    (*out)[static_cast<std::uint16_t>(integer(it->first, what + " register", 0, 65535))] = read(it->second);
}

}  // namespace

void ModbusSlave::read_key(const std::string& key, const YAML::Node& v, Maps* maps) {
  // Values from -32768 to 65535 are stored as 16 bits, so -1 becomes 65535.
  auto reg = [&](const YAML::Node& x) { return static_cast<std::uint16_t>(integer(x, key + " value", -32768, 65535)); };
  // A bare 1 or 0 is read directly; anything else must pass flag().
  auto bit = [&](const YAML::Node& x) { return x.IsScalar() && (x.Scalar() == "1" || x.Scalar() == "0") ? x.Scalar() == "1" : flag(x, key); };
  // Address 0 is refused here because serve treats it as broadcast.
  if (key == "address") address_ = static_cast<int>(integer(v, "address", 1, 247));
  else if (key == "holding") read_map(v, key, &maps->holding, reg);
  else if (key == "input") read_map(v, key, &maps->input, reg);
  else if (key == "coils") read_map(v, key, &maps->coils, bit);
  else if (key == "discrete") read_map(v, key, &maps->discrete, bit);
  else if (key == "delay") delay_ms_ = duration_ms(v, "delay");
  else if (key == "jitter") jitter_ms_ = duration_ms(v, "jitter");
  else if (key == "faults")
    for_each_key(v, "faults", {"silent-every", "bad-crc-every"}, [&](const std::string& k, const YAML::Node& f) {
      (k == "silent-every" ? silent_every_ : bad_crc_every_) = integer(f, k, 0, 1000000);
    });
}

// Unknown keys are refused by for_each_key. Anything not given keeps the member defaults: address
// 1, 20 ms delay, no jitter and no faults.
ModbusSlave::ModbusSlave(const YAML::Node& config) {
  for_each_key(config, "modbus-slave", {"address", "holding", "input", "coils", "discrete", "delay", "jitter", "faults"},
           [&](const std::string& key, const YAML::Node& v) { read_key(key, v, &maps_); });
}

// A change may replace register values and answer settings, or start a
// fault for a while: {silent: 5s} or {bad-crc: 5s}.
WorldModel::Change ModbusSlave::parse_change(const YAML::Node& change, std::string* error) const {
  // Faults from parsing are caught here and reported as "line N: ..." with an empty Change.
  try {
    // Parsed into a copy, so the delay, jitter and every-Nth settings a change leaves out keep the
    // values this object had at parse time. Map entries go into the separate `maps`, not into the
    // copy.
    ModbusSlave parsed(*this);
    Maps maps;
    // -1 marks "not given". A duration of 0 sets the window to end now, which ends a running one.
    std::int64_t silent = -1, bad_crc = -1;
    for_each_key(change, "modbus-slave change",
             {"holding", "input", "coils", "discrete", "delay", "jitter", "faults", "silent", "bad-crc", "device"},
             [&](const std::string& key, const YAML::Node& v) {
               // "device" names the target model and is skipped here.
               if (key == "silent") silent = duration_ms(v, key);
               else if (key == "bad-crc") bad_crc = duration_ms(v, key);
               else if (key != "device") parsed.read_key(key, v, &maps);
             });
    // Captured by value and run later on the live model. Map entries are merged, so registers the
    // change omits keep their live values.
    return [parsed, maps, silent, bad_crc](WorldModel& m) {
      auto& s = static_cast<ModbusSlave&>(m);
      for (auto& [k, v] : maps.holding) s.maps_.holding[k] = v;
      for (auto& [k, v] : maps.input) s.maps_.input[k] = v;
      for (auto& [k, v] : maps.coils) s.maps_.coils[k] = v;
      for (auto& [k, v] : maps.discrete) s.maps_.discrete[k] = v;
      s.delay_ms_ = parsed.delay_ms_;
      s.jitter_ms_ = parsed.jitter_ms_;
      s.silent_every_ = parsed.silent_every_;
      s.bad_crc_every_ = parsed.bad_crc_every_;
      // Windows count from when the change is applied, not from when it was parsed.
      if (silent >= 0) s.silent_until_ = s.now() + silent;
      if (bad_crc >= 0) s.bad_crc_until_ = s.now() + bad_crc;
      s.tell("changed");
    };
  } catch (const Fault& f) {
    *error = "line " + std::to_string(f.line) + ": " + f.what;
    return {};
  }
}

void ModbusSlave::from_box(const char* data, std::size_t n) {
  // A piece arriving more than 50 ms after the previous one drops any partial frame: 3 bytes at
  // 100 ms and the next piece at 160 ms (a 60 ms gap) start afresh.
  if (now() - last_piece_ms_ > FRAME_GAP_MS) pending_.clear();
  last_piece_ms_ = now();
  pending_.append(data, n);
  // Serves every complete frame in the buffer, so one burst may carry several requests; a frame
  // still short waits for more bytes.
  for (long len; (len = request_length(pending_)) > 0 && pending_.size() >= static_cast<std::size_t>(len);) {
    const std::string frame = pending_.substr(0, static_cast<std::size_t>(len));
    pending_.erase(0, static_cast<std::size_t>(len));
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
    if (!modbus::is_valid(p, frame.size())) {
      // A garbled frame: a slave hears nothing it could answer, and what
      // followed it in the same burst is garbage too.
      count("crc-errors");
      tell("request with a bad CRC ignored");
      pending_.clear();
      return;
    }
    serve(p, frame.size());
  }
}

void ModbusSlave::serve(const std::uint8_t* frame, std::size_t n) {
  const int addr = frame[0];
  if (addr != address_ && addr != 0) return;  // another slave's
  // Broadcasts are counted too, so silent-every numbers them as well.
  ++requests_;
  count("requests");
  const std::uint8_t func = frame[1];
  // Any function outside 1–4 counts as a write, unknown ones included.
  if (func >= READ_COILS && func <= READ_INPUT) count("reads");
  else count("writes");
  // The body excludes address, function and the 2-byte CRC, hence n - 4. A broadcast is served
  // before its answer is thrown away, so its writes still take effect.
  std::string out = answer(func, frame + 2, n - 4);
  if (addr == 0) return;  // broadcast: done, never answered
  // With silent-every 3, requests 3, 6 and 9 go unanswered. A window set by a change silences
  // every request until it ends.
  if (silent_until_ > now() || (silent_every_ > 0 && requests_ % silent_every_ == 0)) {
    count("unanswered");
    tell("request " + std::to_string(requests_) + " left unanswered (fault)");
    return;
  }
  // answers_ counts only answers that go out, so bad-crc-every counts among those. With
  // silent-every 2 and bad-crc-every 2, requests 1, 3, 5 and 7 are answered, and the answers to 3
  // and 7 are spoiled.
  ++answers_;
  if (bad_crc_until_ > now() || (bad_crc_every_ > 0 && answers_ % bad_crc_every_ == 0)) {
    // XOR with 0x5A always changes the last byte, so the CRC no longer matches.
    out.back() = static_cast<char>(out.back() ^ 0x5A);
    count("bad-crc");
    tell("answer " + std::to_string(answers_) + " sent with a bad CRC (fault)");
  }
  reply(std::move(out));
}

// The answer frame, an exception when the request cannot be served.
std::string ModbusSlave::answer(std::uint8_t func, const std::uint8_t* body, std::size_t n) {
  auto frame = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
  auto exception = [&](std::uint8_t code) {
    count("exceptions");
    tell("exception " + std::to_string(code) + " to function " + std::to_string(func));
    // Exception frames go through the same fault settings and delay as normal answers.
    return frame(modbus::build_code(static_cast<std::uint8_t>(address_), static_cast<std::uint8_t>(func | 0x80), code));
  };
  const auto a = static_cast<std::uint8_t>(address_);
  // Accepts only functions 1–6, 15 and 16.
  if (func < READ_COILS || (func > WRITE_REGISTER && func != WRITE_COILS && func != WRITE_REGISTERS))
    return exception(ILLEGAL_FUNCTION);
  // Every accepted request has start and quantity in its first four body bytes; for functions 5
  // and 6 the second field is the value to write.
  const std::uint16_t start = be16(body), qty = be16(body + 2);
  switch (func) {
    case READ_COILS:
    case READ_DISCRETE: {
      const auto& map = func == READ_COILS ? maps_.coils : maps_.discrete;
      if (qty < 1 || qty > 2000) return exception(ILLEGAL_VALUE);
      // Bits are packed low bit first: 10 coils from 20 take 2 bytes, and coil 29 lands in bit 1
      // of the second byte.
      std::vector<std::uint8_t> bits((qty + 7) / 8, 0);
      for (unsigned i = 0; i < qty; ++i) {
        auto it = map.find(static_cast<std::uint16_t>(start + i));
        // Every address in the range must be defined, and one gap fails the whole read. Addresses
        // past 65535 are refused rather than wrapped.
        if (it == map.end() || start + i > 65535) return exception(ILLEGAL_ADDRESS);
        if (it->second) bits[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
      }
      tell("read " + std::to_string(qty) + (func == READ_COILS ? " coils" : " discrete inputs") + " from " + std::to_string(start));
      return frame(modbus::build_data(a, func, bits.data(), bits.size()));
    }
    case READ_HOLDING:
    case READ_INPUT: {
      const auto& map = func == READ_HOLDING ? maps_.holding : maps_.input;
      // At most 125 registers fit one answer.
      if (qty < 1 || qty > 125) return exception(ILLEGAL_VALUE);
      std::vector<std::uint8_t> regs;
      for (unsigned i = 0; i < qty; ++i) {
        auto it = map.find(static_cast<std::uint16_t>(start + i));
        if (it == map.end() || start + i > 65535) return exception(ILLEGAL_ADDRESS);
        // Each register goes high byte first.
        regs.push_back(static_cast<std::uint8_t>(it->second >> 8));
        regs.push_back(static_cast<std::uint8_t>(it->second));
      }
      tell("read " + std::to_string(qty) + (func == READ_HOLDING ? " holding" : " input") + " registers from " + std::to_string(start));
      return frame(modbus::build_data(a, func, regs.data(), regs.size()));
    }
    case WRITE_COIL: {
      // 0xFF00 switches the coil on and 0 switches it off; any other value is refused.
      if (qty != 0xFF00 && qty != 0) return exception(ILLEGAL_VALUE);
      auto it = maps_.coils.find(start);
      if (it == maps_.coils.end()) return exception(ILLEGAL_ADDRESS);
      it->second = qty == 0xFF00;
      tell("coil " + std::to_string(start) + " set to " + (it->second ? "1" : "0"));
      // Single writes echo the request's start and value.
      return frame(modbus::build_request(a, func, start, qty));
    }
    case WRITE_REGISTER: {
      auto it = maps_.holding.find(start);
      if (it == maps_.holding.end()) return exception(ILLEGAL_ADDRESS);
      // Any 16-bit value is accepted.
      it->second = qty;
      tell("holding register " + std::to_string(start) + " set to " + std::to_string(qty));
      return frame(modbus::build_request(a, func, start, qty));
    }
    default: {  // WRITE_COILS, WRITE_REGISTERS: start, qty, byte count, values
      const std::size_t bytes = body[4];
      const bool regs = func == WRITE_REGISTERS;
      // The byte count must match the quantity: 2 bytes per register, or one byte per 8 coils
      // rounded up. The body must be exactly 5 bytes plus that count, so writing 3 registers needs
      // count 6 and an 11-byte body.
      if (qty < 1 || qty > (regs ? 123 : 1968) || bytes != (regs ? qty * 2u : (qty + 7u) / 8u) || n != 5 + bytes)
        return exception(ILLEGAL_VALUE);
      // All addresses are checked before any is written, so a refused request changes nothing.
      for (unsigned i = 0; i < qty; ++i)
        if (start + i > 65535 || (regs ? !maps_.holding.count(static_cast<std::uint16_t>(start + i))
                                        : !maps_.coils.count(static_cast<std::uint16_t>(start + i))))
          return exception(ILLEGAL_ADDRESS);
      for (unsigned i = 0; i < qty; ++i) {
        const auto at = static_cast<std::uint16_t>(start + i);
        if (regs) maps_.holding[at] = be16(body + 5 + 2 * i);
        else maps_.coils[at] = (body[5 + i / 8] >> (i % 8)) & 1;
      }
      tell("wrote " + std::to_string(qty) + (regs ? " holding registers" : " coils") + " from " + std::to_string(start));
      // The answer echoes only start and quantity.
      return frame(modbus::build_request(a, func, start, qty));
    }
  }
}

void ModbusSlave::reply(std::string bytes) {
  count("answers");
  // Each answer is scheduled on its own, after the delay plus its draw. The "answers" count
  // includes the ones sent spoiled.
  const std::int64_t jitter = jitter_ms_ > 0 ? draw_up_to(random(), jitter_ms_) : 0;
  after(delay_ms_ + jitter, [this, bytes = std::move(bytes)] { send(bytes); });
}

}  // namespace corvane
