// The script-visible `Packet` object: builders, validators and stream parsers
// of the field protocols, bound to the engine. The codecs themselves live in
// simple.*, modbus.*, hj212.*, mqtt.* and http.* and know nothing of scripts.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/scoped_root.h"
#include "toolkit/hj212.h"
#include "toolkit/http.h"
#include "toolkit/modbus.h"
#include "toolkit/mqtt.h"
#include "toolkit/packet_context.h"
#include "toolkit/simple.h"

namespace corvane {

// ---- engine -> context ------------------------------------------------------

namespace {

// Natives receive only the engine; the run's context sits in this module's
// slot of it, under this key.
const char packet_context_key = 0;

// Looks up the context that register_packet stored. The slot is identified by the address of
// packet_context_key, not by its value. A null result is treated as "no registry" by create_parser
// and block_of_this, and as time 0 by modbus_parse.
PacketContext* context_of(Engine* e) { return static_cast<PacketContext*>(module_context(e, &packet_context_key)); }

using Buffer = std::vector<std::uint8_t>;

// ---- helpers ----------------------------------------------------------------

// Pool memory moves when the engine allocates, so argument data is copied out first.
Buffer bytes_of(Engine* e, Value v) {
  std::size_t n = 0;
  // get_bytes reports the length through n. When it yields no pointer, for example for a value
  // that is not Bytes, the copy is an empty buffer.
  const std::uint8_t* p = get_bytes(e, &v, &n);
  return p ? Buffer(p, p + n) : Buffer();
}

// Same copy-out for strings. mqtt_connect passes its optional username and password through this,
// so absent ones arrive as empty strings.
std::string string_of(Engine* e, Value v) {
  std::size_t n = 0;
  const char* p = get_string(e, &v, &n);
  return p ? std::string(p, n) : std::string();
}

// A string or Bytes argument; false after the checker's TYPE_ERROR.
bool data_arg(Engine* e, int index, Buffer* out) {
  std::size_t n = 0;
  const char* p = get_data_arg(e, index, &n);
  // get_data_arg has already raised the error when it returns null, so callers only return.
  if (!p) return false;
  // Copied before any allocation moves the pool memory that p points into.
  out->assign(p, p + n);
  return true;
}

Value bytes_value(Engine* e, const Buffer& b) { return make_bytes(e, b.data(), b.size()); }

void set(Engine* e, Value object, const char* name, Value v) { set_property(e, object, name, v); }

// Inclusive at both ends: in_range(65535, 0, 0xFFFF) is true and in_range(65536, 0, 0xFFFF) is
// false.
bool in_range(int v, int low, int high) { return v >= low && v <= high; }

// ---- parser objects ---------------------------------------------------------

template <class Codec, PacketBlock::Kind K>
struct Block : PacketBlock {
  // Arguments go straight to the codec's constructor. The kind comes from K at compile time, so a
  // block found with kind K is always of the Block type paired with K in the aliases below.
  template <class... Args>
  explicit Block(Args&&... args) : PacketBlock(K), codec(std::forward<Args>(args)...) {}
  Codec codec;
};
using SimpleBlock = Block<simple::Parser, PacketBlock::SIMPLE>;
using ModbusBlock = Block<modbus::Parser, PacketBlock::MODBUS>;
using Hj212Block = Block<hj212::Parser, PacketBlock::HJ212>;
using MqttBlock = Block<mqtt::Parser, PacketBlock::MQTT>;
using HttpBlock = Block<http::Parser, PacketBlock::HTTP>;

// The common `create`: checks the callback and size, registers the block and
// builds the parser object. max_size keeps the capacity inside 16 bits.
// make_block(size) returns the new block.
template <class MakeBlock>
void create_parser(Engine* e, int default_size, int max_size, bool with_header, NativeFunction parse,
                   MakeBlock make_block) {
  Value callback;
  // The callback is argument 0 and is required; check_arg raises its own error when it is missing
  // or not a function.
  if (!check_arg(e, 0, "callback", TYPE_FUNCTION, &callback)) return;
  // Argument 1, or the protocol's default when absent; for example, MQTT's create(cb) gets 512.
  const int size = get_int_arg(e, 1, default_size);
  // Checked before anything is allocated. HJ212 and HTTP pass 0xFFFF - 2 because their blocks add
  // 2 to the size.
  if (!in_range(size, 1, max_size)) {
    set_error(e, BAD_ARGUMENTS, "parser size must be 1 to %d.", max_size);
    return;
  }
  PacketContext* ctx = context_of(e);
  if (!ctx) {
    set_error(e, INTERNAL_ERROR, "no parser registry for this run.");
    return;
  }
  // Refused here with a script error, so the add below always has room and its result need not be
  // checked.
  if (ctx->count() >= PacketContext::MAX_PARSERS) {
    set_error(e, BAD_ARGUMENTS, "too many parsers (at most %zu).", PacketContext::MAX_PARSERS);
    return;
  }
  std::unique_ptr<PacketBlock> block;
  // An allocation failure in make_block becomes a script error instead of propagating out of the
  // native.
  try {
    block = make_block(size);
  } catch (const std::bad_alloc&) {
    set_error(e, OUT_OF_MEMORY, "Out of memory.");
    return;
  }
  // The address is taken before ownership moves into the registry. From here the registry owns the
  // block, and the parser object only carries its address as a foreign value.
  PacketBlock* raw = block.get();
  ctx->add(std::move(block));

  // Both values stay rooted while make_object and set allocate, so the collector cannot reclaim
  // them before they are stored on the parser.
  ScopedRoot cb(e, callback);
  ScopedRoot parser(e, make_object(e));
  set(e, parser.get(), "__cb__", cb.get());
  set(e, parser.get(), "__ctrl__", make_foreign(raw));
  // Only HTTP asks for this; http_parse fills and replaces this object as responses arrive.
  if (with_header) set(e, parser.get(), "__header__", make_object(e));
  // Each protocol binds its own parse native, which later finds the block again through __ctrl__.
  set_method(e, parser.get(), "parse", parse);
  set_return(e, parser.get());
}

// The block behind this.__ctrl__, only when the run's registry holds it with
// the right kind; anything else is a script error, never a memory access.
template <class B, PacketBlock::Kind K>
B* block_of_this(Engine* e) {
  // __ctrl__ is an ordinary property that a script can overwrite, so any value may be found here.
  const Value ctrl = get_property(e, get_this(e), "__ctrl__");
  PacketContext* ctx = context_of(e);
  // find compares addresses before reading the block. A parser from another protocol therefore
  // yields null: Modbus parse called with an MQTT parser as this finds the block, but the kind
  // MQTT differs from MODBUS.
  PacketBlock* b = (ctx && is_foreign(ctrl)) ? ctx->find(get_foreign(ctrl), K) : nullptr;
  if (!b) {
    set_error(e, TYPE_ERROR, "parse called on an object that is not a parser of this kind.");
    return nullptr;
  }
  // Sound because the kind matched K, and each kind is used by exactly one Block alias.
  return static_cast<B*>(b);
}

// Hands each item to this.__cb__ with the parser as `this`. The callback and
// the parser stay rooted while script code runs.
class Callback {
 public:
  // Roots this and reads __cb__ once. A script that replaces __cb__ while a chunk is being parsed
  // does not change which function receives the rest of that chunk's items.
  explicit Callback(Engine* e) : e_(e), self_(e, get_this(e)), fn_(e, get_property(e, get_this(e), "__cb__")) {}
  // False when the callback failed: the rest of the chunk is left alone so
  // the error is not wiped out by a later call.
  bool operator()(Value item) {
    // The item stays rooted for the duration of the call, even if the callback drops every
    // reference to it.
    ScopedRoot keep(e_, item);
    Value arg = keep.get();
    // Only NO_ERROR counts as success. A false result goes back to the codec's deliver function,
    // which then stops the chunk.
    return call_function(e_, nullptr, fn_.get(), self_.get(), 1, &arg) == NO_ERROR;
  }
  Value self() const { return self_.get(); }

 private:
  Engine* e_;
  ScopedRoot self_;
  ScopedRoot fn_;
};

// parse(chunk) of every protocol: only Bytes carry data.
template <class B, PacketBlock::Kind K, class Feed>
void parse_chunk(Engine* e, Feed feed) {
  B* block = block_of_this<B, K>(e);
  if (!block) return;
  // A chunk that is not Bytes, such as a string, is fed as zero bytes rather than rejected.
  const Value chunk = get_arg(e, 0);
  // Copied because creating items and calling script code allocates, and that moves pool memory.
  const Buffer data = is_bytes(chunk) ? bytes_of(e, chunk) : Buffer();
  // One Callback per chunk, built only after the block lookup succeeded.
  Callback callback(e);
  feed(block, data, callback);
}

// isValid of the binary protocols: anything but Bytes is simply false.
template <class Check>
void validate_bytes(Engine* e, Check check) {
  const Value v = get_arg(e, 0);
  // The && skips the check for anything that is not Bytes, so the codec never sees other values.
  set_return(e, make_boolean(is_bytes(v) && check(bytes_of(e, v))));
}

// ---- Simple -----------------------------------------------------------------

void simple_packet(Engine* e) {
  Buffer payload;
  // The payload may be a string or Bytes.
  if (!data_arg(e, 0, &payload)) return;
  // Argument 1. The cast keeps only the low 8 bits, so 0x1AA becomes 0xAA.
  const auto head = static_cast<std::uint8_t>(get_int_arg(e, 1, simple::DEFAULT_HEAD));
  Buffer frame;
  // A false from build is reported as the length error.
  if (!simple::build(payload.data(), payload.size(), head, &frame)) {
    set_error(e, BAD_ARGUMENTS, "data length must be less than 65536.");
    return;
  }
  set_return(e, bytes_value(e, frame));
}

void simple_is_valid(Engine* e) {
  // The head is argument 1 here. It is read only after the value has been found to be Bytes.
  validate_bytes(e, [e](const Buffer& b) {
    return simple::is_valid(b.data(), b.size(), get_int_arg(e, 1, simple::DEFAULT_HEAD));
  });
}

void simple_parse(Engine* e) {
  // Each complete frame reaches the callback as Bytes. A failing callback stops the rest of the
  // chunk.
  parse_chunk<SimpleBlock, PacketBlock::SIMPLE>(e, [e](SimpleBlock* b, const Buffer& data, Callback& cb) {
    b->codec.feed(data.data(), data.size(),
                  [&](const std::uint8_t* p, std::size_t n) { return cb(make_bytes(e, p, n)); });
  });
}

void simple_create(Engine* e) {
  // The head byte is read before anything is allocated, as the size is.
  const auto head = static_cast<std::uint8_t>(get_int_arg(e, 2, simple::DEFAULT_HEAD));
  // The 0xFFFF limit keeps the size inside the codec's 16-bit capacity.
  create_parser(e, simple::DEFAULT_SIZE, 0xFFFF, false, simple_parse, [head](int size) {
    return std::make_unique<SimpleBlock>(static_cast<std::uint16_t>(size), head);
  });
}

// ---- Modbus -----------------------------------------------------------------

void modbus_packet(Engine* e) {
  // The frame shape is chosen from the argument count and the types of arguments 2 to 4.
  const int argc = arg_count(e);
  const Value a0 = get_arg(e, 0), a1 = get_arg(e, 1), a2 = get_arg(e, 2), a3 = get_arg(e, 3), a4 = get_arg(e, 4);
  if (!is_number(a0) || !is_number(a1)) {
    set_error(e, BAD_ARGUMENTS, "param 1 and param 2 must be number.");
    return;
  }
  // Address and function code keep their low 8 bits.
  const auto addr = static_cast<std::uint8_t>(get_uint(a0));
  const auto func = static_cast<std::uint8_t>(get_uint(a1));
  // Reads only the length, before anything is copied, and raises the error itself when the length
  // is over MAX_DATA.
  auto too_long = [e](Value v) {
    std::size_t n = 0;
    get_bytes(e, &v, &n);
    if (n <= modbus::MAX_DATA) return false;
    set_error(e, BAD_ARGUMENTS, "data length must be less them 256.");  // verbatim
    return true;
  };
  Buffer frame;
  // Three arguments ending in a number give a frame with one code byte, for example packet(1,
  // 0x83, 2).
  if (argc == 3 && is_number(a2)) {
    frame = modbus::build_code(addr, func, static_cast<std::uint8_t>(get_uint(a2)));
  } else if (argc == 3 && is_bytes(a2)) {
    if (too_long(a2)) return;
    const Buffer d = bytes_of(e, a2);
    frame = modbus::build_data(addr, func, d.data(), d.size());
  } else if (argc == 4 && is_number(a2) && is_number(a3)) {
    frame = modbus::build_request(addr, func, static_cast<std::uint16_t>(get_uint(a2)),
                                  static_cast<std::uint16_t>(get_uint(a3)));
  } else if (argc == 5 && is_number(a2) && is_number(a3) && is_bytes(a4)) {
    if (too_long(a4)) return;
    const Buffer d = bytes_of(e, a4);
    frame = modbus::build_write(addr, func, static_cast<std::uint16_t>(get_uint(a2)),
                                static_cast<std::uint16_t>(get_uint(a3)), d.data(), d.size());
  } else {
    // Any other combination, for example four arguments with Bytes third, ends here.
    set_error(e, BAD_ARGUMENTS, "param is worng.");  // verbatim
    return;
  }
  set_return(e, bytes_value(e, frame));
}

void modbus_is_valid(Engine* e) {
  validate_bytes(e, [](const Buffer& b) { return modbus::is_valid(b.data(), b.size()); });
}

void modbus_parse(Engine* e) {
  PacketContext* ctx = context_of(e);
  // Whole seconds, read once per chunk, so every byte of one chunk shares a single time; 12345 ms
  // gives 12. Without a context the time is 0.
  const auto now = static_cast<std::uint32_t>(ctx ? ctx->now_ms() / 1000 : 0);
  parse_chunk<ModbusBlock, PacketBlock::MODBUS>(e, [e, now](ModbusBlock* b, const Buffer& data, Callback& cb) {
    b->codec.feed(data.data(), data.size(), now,
                  [&](std::uint8_t addr, std::uint8_t cmd, const std::uint8_t* body, std::size_t n) {
                    // The item is rooted while its three properties are set, since each make_bytes
                    // and set may allocate.
                    ScopedRoot item(e, make_object(e));
                    set(e, item.get(), "addr", make_number(addr));
                    set(e, item.get(), "cmd", make_number(cmd));
                    set(e, item.get(), "data", make_bytes(e, body, n));
                    return cb(item.get());
                  });
  });
}

void modbus_create(Engine* e) {
  create_parser(e, modbus::DEFAULT_SIZE, 0xFFFF, false, modbus_parse,
                [](int size) { return std::make_unique<ModbusBlock>(static_cast<std::uint16_t>(size)); });
}

// ---- HJ212 ------------------------------------------------------------------

void hj212_packet(Engine* e) {
  Value data;
  // Only a string is accepted here, unlike Simple's packet, which also takes Bytes.
  if (!check_arg(e, 0, "data", TYPE_STRING, &data)) return;
  const std::string text = string_of(e, data);
  // The limit applies to the byte length of the copied text.
  if (text.size() > hj212::MAX_DATA) {
    set_error(e, BAD_ARGUMENTS, "data length must be less them 1024.");  // verbatim
    return;
  }
  // The frame is returned as a string, not as Bytes.
  set_return(e, make_string(e, hj212::build(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

void hj212_is_valid(Engine* e) {
  Buffer b;
  // Unlike validate_bytes, this accepts a string or Bytes, and any other type raises TYPE_ERROR
  // instead of returning false.
  if (!data_arg(e, 0, &b)) return;
  set_return(e, make_boolean(hj212::is_valid(b.data(), b.size())));
}

void hj212_parse(Engine* e) {
  parse_chunk<Hj212Block, PacketBlock::HJ212>(e, [e](Hj212Block* b, const Buffer& data, Callback& cb) {
    b->codec.feed(data.data(), data.size(), [&](const std::uint8_t* p, std::size_t n) {
      // HJ212 frames reach the callback as strings.
      return cb(make_string(e, {reinterpret_cast<const char*>(p), n}));
    });
  });
}

// The largest accepted size is 65533, and 65533 + 2 = 65535 still fits the capacity.
void hj212_create(Engine* e) {
  // The buffer is size + 2 bytes and its capacity a 16-bit field.
  create_parser(e, hj212::DEFAULT_SIZE, 0xFFFF - 2, false, hj212_parse,
                [](int size) { return std::make_unique<Hj212Block>(static_cast<std::uint16_t>(size + 2)); });
}

// ---- MQTT -------------------------------------------------------------------

void mqtt_emit(Engine* e, bool built, const Buffer& frame) {
  // A builder returns false only when a length does not fit its field, so that is the single
  // message given.
  if (!built) {
    set_error(e, BAD_ARGUMENTS, "packet too long.");
    return;
  }
  set_return(e, bytes_value(e, frame));
}

// qos, dup and retain as unsigned: negative values fail too.
bool check_flags(Engine* e, int qos, int dup, int retain, int packet_id, bool check_id) {
  // The set_error, false form raises and fails in one statement. The cast makes -1 a huge unsigned
  // value, so it fails the same test as 3.
  if (static_cast<unsigned>(qos) > 2) return set_error(e, BAD_ARGUMENTS, "qos error."), false;
  // The identifier is checked only when asked for and qos is above 0. mqtt_publish with qos 1 and
  // no id argument keeps its default of -1 and fails here.
  if (check_id && qos > 0 && !in_range(packet_id, 0, 0xFFFF))
    return set_error(e, BAD_ARGUMENTS, "packet id error."), false;
  if (static_cast<unsigned>(dup) > 1) return set_error(e, BAD_ARGUMENTS, "dup error."), false;
  if (static_cast<unsigned>(retain) > 1) return set_error(e, BAD_ARGUMENTS, "retain error."), false;
  return true;
}

void mqtt_packet(Engine* e) {
  Value type_v;
  if (!check_arg(e, 0, "packet type", TYPE_NUMBER, &type_v)) return;
  const int type = get_int(type_v);
  // Any value of the four type bits except 0 is accepted.
  if (!in_range(type, 1, 15)) {
    set_error(e, BAD_ARGUMENTS, "packet type error.");
    return;
  }
  const int qos = get_int_arg(e, 2, 0), dup = get_int_arg(e, 3, 0), retain = get_int_arg(e, 4, 0);
  // Flags are arguments 2 to 4. No identifier is involved, so check_id is false.
  if (!check_flags(e, qos, dup, retain, 0, false)) return;
  const Value payload_v = get_arg(e, 1);
  // Only Bytes become the body. A string or any other value leaves the body empty.
  const Buffer payload = is_bytes(payload_v) ? bytes_of(e, payload_v) : Buffer();
  // The flags come only from the arguments. For example, type 3, dup 0, qos 1 and retain 1 give
  // 0x30 | 0x02 | 0x01 = 0x33.
  const auto first = static_cast<std::uint8_t>(type << 4 | dup << 3 | qos << 1 | retain);
  Buffer frame;
  mqtt_emit(e, mqtt::build_packet(first, payload.data(), payload.size(), &frame), frame);
}

void mqtt_connect(Engine* e) {
  Value id_v;
  if (!check_arg(e, 0, "client id", TYPE_STRING, &id_v)) return;
  const std::string id = string_of(e, id_v);
  // The keep-alive defaults to 60 and clean session to 1 when the arguments are absent.
  const int keep_alive = get_int_arg(e, 1, 60);
  const int clean = get_int_arg(e, 2, 1);
  const Value user_v = get_arg(e, 3), pass_v = get_arg(e, 4);
  const std::string user = string_of(e, user_v), pass = string_of(e, pass_v);
  // MQTT 3.1.1 requires a client with an empty identifier to ask for a clean session.
  if (id.empty() && clean == 0) {
    set_error(e, BAD_ARGUMENTS, "client id and clear session error.");
    return;
  }
  // Each string is sent with a 16-bit length prefix, so this gives a precise message before the
  // builder would fail.
  if (id.size() > mqtt::MAX_STRING || user.size() > mqtt::MAX_STRING || pass.size() > mqtt::MAX_STRING) {
    set_error(e, BAD_ARGUMENTS, "client id, username or password longer than 65535 bytes.");
    return;
  }
  Buffer frame;
  mqtt_emit(e,
            mqtt::build_connect(id, static_cast<std::uint16_t>(keep_alive), clean != 0, user, pass, &frame), frame);
}

// A packet of a fixed header alone: the first byte, remaining length 0.
void mqtt_fixed(Engine* e, mqtt::Type type) {
  // Two bytes: PINGREQ gives C0 00 and DISCONNECT gives E0 00.
  const std::uint8_t frame[2] = {mqtt::first_byte(type), 0};
  set_return(e, make_bytes(e, frame, 2));
}
void mqtt_disconnect(Engine* e) { mqtt_fixed(e, mqtt::DISCONNECT); }
void mqtt_ping(Engine* e) { mqtt_fixed(e, mqtt::PINGREQ); }

// The packet id of subscribe and unsubscribe: a number in 0..65535.
bool packet_id_arg(Engine* e, int* id) {
  Value v;
  if (!check_arg(e, 0, "packet id", TYPE_NUMBER, &v)) return false;
  *id = get_int(v);
  // The identifier must fit the 16-bit field; -1 and 65536 are both refused.
  if (!in_range(*id, 0, 0xFFFF)) {
    set_error(e, BAD_ARGUMENTS, "packet id error.");
    return false;
  }
  return true;
}

// Topic argument k (counted from 1 in messages); false after an error.
bool topic_arg(Engine* e, int index, int k, std::string* out) {
  Value v;
  if (!check_arg(e, index, "topic", TYPE_STRING, &v)) return false;
  *out = string_of(e, v);
  // An empty topic is refused before its length is checked. k numbers the topic in the message.
  if (out->empty()) {
    set_error(e, BAD_ARGUMENTS, "topic %d error.", k);
    return false;
  }
  if (out->size() > mqtt::MAX_STRING) {
    set_error(e, BAD_ARGUMENTS, "topic %d longer than 65535 bytes.", k);
    return false;
  }
  return true;
}

void mqtt_subscribe(Engine* e) {
  const int argc = arg_count(e);
  // The packet identifier followed by topic and qos pairs makes the count odd and at least 3; for
  // example, subscribe(1, "a", 0, "b", 1) has 5.
  if (argc < 3 || argc % 2 == 0) {
    set_error(e, BAD_ARGUMENTS, "param count error.");
    return;
  }
  int id;
  if (!packet_id_arg(e, &id)) return;
  std::vector<std::string> topics;
  std::vector<mqtt::Subscription> subs;
  // i steps over argument indexes 1, 3, 5 and so on, while k counts the pairs from 1 for messages.
  for (int i = 1, k = 1; i < argc; i += 2, ++k) {
    std::string topic;
    if (!topic_arg(e, i, k, &topic)) return;
    Value q;
    if (!check_arg(e, i + 1, "qos", TYPE_NUMBER, &q)) return;
    const int qos = get_int(q);
    if (!in_range(qos, 0, 2)) {
      set_error(e, BAD_ARGUMENTS, "qos %d error.", k);
      return;
    }
    // The strings are kept first. Views are taken only after the loop, because push_back may
    // reallocate topics and move short strings that are stored inline.
    topics.push_back(std::move(topic));
    subs.push_back({{}, static_cast<std::uint8_t>(qos)});
  }
  // topics no longer grows, so these views stay valid through build_subscribe.
  for (std::size_t i = 0; i < subs.size(); ++i) subs[i].topic = topics[i];
  Buffer frame;
  mqtt_emit(e, mqtt::build_subscribe(static_cast<std::uint16_t>(id), subs, &frame), frame);
}

void mqtt_unsubscribe(Engine* e) {
  const int argc = arg_count(e);
  // The identifier plus at least one topic.
  if (argc < 2) {
    set_error(e, BAD_ARGUMENTS, "param count error.");
    return;
  }
  int id;
  if (!packet_id_arg(e, &id)) return;
  // Sized up front so the vector never reallocates while topic_arg fills each entry in place.
  // Message numbers equal argument indexes.
  std::vector<std::string> topics(static_cast<std::size_t>(argc - 1));
  for (int i = 1; i < argc; ++i) {
    if (!topic_arg(e, i, i, &topics[static_cast<std::size_t>(i - 1)])) return;
  }
  // Views are made only after every string is final.
  const std::vector<std::string_view> views(topics.begin(), topics.end());
  Buffer frame;
  mqtt_emit(e, mqtt::build_unsubscribe(static_cast<std::uint16_t>(id), views, &frame), frame);
}

void mqtt_publish(Engine* e) {
  Value topic_v;
  if (!check_arg(e, 0, "topic", TYPE_STRING, &topic_v)) return;
  const std::string topic = string_of(e, topic_v);
  // An empty topic name is refused.
  if (topic.empty()) {
    set_error(e, BAD_ARGUMENTS, "topic error.");
    return;
  }
  const Value payload_v = get_arg(e, 1);
  // The payload is required and must be Bytes or a string; any other type gets this message.
  if (!is_bytes(payload_v) && !is_string(payload_v)) {
    set_error(e, BAD_ARGUMENTS, "param count error.");
    return;
  }
  // A string payload is sent as its bytes.
  const Buffer payload = is_bytes(payload_v) ? bytes_of(e, payload_v) : [&] {
    const std::string s = string_of(e, payload_v);
    return Buffer(s.begin(), s.end());
  }();
  // With qos 0 the identifier is not written, so the cast of the default -1 has no effect on the
  // packet.
  const int qos = get_int_arg(e, 2, 0), id = get_int_arg(e, 3, -1);
  const int dup = get_int_arg(e, 4, 0), retain = get_int_arg(e, 5, 0);
  if (!check_flags(e, qos, dup, retain, id, true)) return;
  // Flag errors are reported before an over-long topic.
  if (topic.size() > mqtt::MAX_STRING) {
    set_error(e, BAD_ARGUMENTS, "topic longer than 65535 bytes.");
    return;
  }
  Buffer frame;
  mqtt_emit(e,
            mqtt::build_publish(topic, payload.data(), payload.size(), qos, static_cast<std::uint16_t>(id), dup != 0,
                                retain != 0, &frame),
            frame);
}

void mqtt_ack(Engine* e, mqtt::Type type) {
  Value v;
  if (!check_arg(e, 0, "packet id", TYPE_NUMBER, &v)) return;
  // build_ack writes the type and the identifier.
  set_return(e, bytes_value(e, mqtt::build_ack(type, static_cast<std::uint16_t>(get_uint(v)))));
}
void mqtt_puback(Engine* e) { mqtt_ack(e, mqtt::PUBACK); }
void mqtt_pubrec(Engine* e) { mqtt_ack(e, mqtt::PUBREC); }
void mqtt_pubrel(Engine* e) { mqtt_ack(e, mqtt::PUBREL); }
void mqtt_pubcomp(Engine* e) { mqtt_ack(e, mqtt::PUBCOMP); }

void mqtt_is_valid(Engine* e) {
  validate_bytes(e, [](const Buffer& b) { return mqtt::is_valid(b.data(), b.size()); });
}

// The callback's object for one packet, properties in the order scripts see.
Value mqtt_item(Engine* e, const ScopedRoot& item, std::uint8_t first, const std::uint8_t* body, std::size_t n) {
  // decode returns offsets into body rather than copies, so every string and Bytes value below is
  // made from body.
  const mqtt::Item it = mqtt::decode(first, body, n);
  // The caller already roots this object, so the allocations below cannot reclaim it.
  const Value o = item.get();
  set(e, o, "type", make_number(it.type));
  // "type" is always set; the shape decides which other properties follow.
  switch (it.shape) {
    case mqtt::Item::CONNACK:
      set(e, o, "present", make_number(it.present));
      set(e, o, "code", make_number(it.code));
      break;
    case mqtt::Item::PUBLISH:
      set(e, o, "qos", make_number(it.qos));
      set(e, o, "dup", make_number(it.dup));
      set(e, o, "retain", make_number(it.retain));
      set(e, o, "topic", make_string(e, {reinterpret_cast<const char*>(body + it.topic_at), it.topic_n}));
      // "id" is present only when the packet carries an identifier, which for PUBLISH means QoS
      // above 0.
      if (it.has_id) set(e, o, "id", make_number(it.id));
      // A PUBLISH with an empty payload gets no body property at all.
      if (it.rest_n) set(e, o, "body", make_bytes(e, body + it.rest_at, it.rest_n));
      break;
    case mqtt::Item::ID:
      set(e, o, "id", make_number(it.id));
      break;
    case mqtt::Item::SUBACK: {
      set(e, o, "id", make_number(it.id));
      // One element per return code byte, at indexes 0 to rest_n - 1. The array is rooted while it
      // is filled.
      ScopedRoot codes(e, make_array(e));
      for (std::size_t i = 0; i < it.rest_n; ++i) {
        set_property_value(e, codes.get(), make_number(static_cast<double>(i)), make_number(body[it.rest_at + i]));
      }
      set(e, o, "code", codes.get());
      break;
    }
    case mqtt::Item::PINGRESP:
      break;
    // Every other packet exposes its raw body as Bytes.
    case mqtt::Item::DATA:
      set(e, o, "data", make_bytes(e, body + it.rest_at, it.rest_n));
      break;
  }
  return o;
}

void mqtt_parse(Engine* e) {
  parse_chunk<MqttBlock, PacketBlock::MQTT>(e, [e](MqttBlock* b, const Buffer& data, Callback& cb) {
    b->codec.feed(
        data.data(), data.size(),
        [&](std::uint8_t first, const std::uint8_t* body, std::size_t n) {
          // The item is rooted across both building it and the callback.
          ScopedRoot item(e, make_object(e));
          return cb(mqtt_item(e, item, first, body, n));
        },
        [&](std::uint8_t first, std::uint32_t remaining) {
          // Told in the log, once: the callback never sees a packet it cannot hold.
          char line[128];
          // Even with 10-digit counts the text stays under 128 bytes, so len is the number of
          // bytes written.
          const int len = std::snprintf(line, sizeof line,
                                        "MQTT: packet type %d of %u bytes skipped, larger than the parser (%u)\r\n",
                                        first >> 4, static_cast<unsigned>(remaining),
                                        static_cast<unsigned>(b->codec.capacity()));
          // The codec reports each dropped packet once, so each one produces exactly one log line.
          engine_log(e, line, static_cast<std::size_t>(len));
        });
  });
}

void mqtt_create(Engine* e) {
  // The buffer holds exactly size bytes, at most 65535.
  create_parser(e, mqtt::DEFAULT_SIZE, 0xFFFF, false, mqtt_parse,
                [](int size) { return std::make_unique<MqttBlock>(static_cast<std::uint16_t>(size)); });
}

// ---- HTTP -------------------------------------------------------------------

void http_packet(Engine* e) {
  const int argc = arg_count(e);
  const Value method = get_arg(e, 0), host = get_arg(e, 1), uri = get_arg(e, 2);
  // The method is checked first so that a missing method gets its own message.
  if (!is_string(method)) {
    set_error(e, TYPE_ERROR, "method must be specified.");
    return;
  }
  if (!is_string(host) || !is_string(uri)) {
    set_error(e, TYPE_ERROR, "host and uri must be specified.");
    return;
  }
  Buffer body;
  // The body is read only when a fourth argument exists. It may be a string or Bytes; any other
  // type stops with TYPE_ERROR.
  if (argc > 3 && !data_arg(e, 3, &body)) return;
  const Value type_v = get_arg(e, 4);
  // Argument 4, or the default content type when it is not a string.
  const std::string type = is_string(type_v) ? string_of(e, type_v) : std::string(http::DEFAULT_CONTENT_TYPE);
  // keep-alive defaults to 1.
  const int keep_alive = get_int_arg(e, 5, 1);
  const std::string m = string_of(e, method), h = string_of(e, host), u = string_of(e, uri);
  // The body bytes are viewed as text, without a copy, for build_request.
  const std::string_view body_view(reinterpret_cast<const char*>(body.data()), body.size());
  set_return(e, bytes_value(e, http::build_request(m, h, u, body_view, type, keep_alive != 0)));
}

// Header fields go straight onto the parser's header object; each response
// gets a new one, kept in "__header__" and handed to the callback.
class ScriptHeaders : public http::HeaderStore {
 public:
  // Both the parser and the current header object stay rooted while the chunk is parsed.
  ScriptHeaders(Engine* e, Value parser, Value object) : e_(e), parser_(e, parser), object_(e, object) {}
  Value object() const { return object_.get(); }
  // Each response gets a new object, so one already handed to the callback is not filled with the
  // next response's fields. Storing it in __header__ lets a later chunk keep filling it.
  void start_fresh() override {
    object_.set(make_object(e_));
    set(e_, parser_.get(), "__header__", object_.get());
  }
  void set_text(std::string_view name, std::string_view value) override {
    // The value string is made first, then stored under the field name.
    const Value v = make_string(e_, value);
    set_property(e_, object_.get(), name, v);
  }
  void set_number(std::string_view name, double value) override {
    set_property(e_, object_.get(), name, make_number(value));
  }

 private:
  Engine* e_;
  ScopedRoot parser_;
  ScopedRoot object_;
};

void http_parse(Engine* e) {
  parse_chunk<HttpBlock, PacketBlock::HTTP>(e, [e](HttpBlock* b, const Buffer& data, Callback& cb) {
    // The object carries over from earlier chunks, so a response split across chunks keeps the
    // fields already gathered.
    Value header = get_property(e, cb.self(), "__header__");
    if (!is_object(header)) {
      // The script replaced it: start a fresh one rather than lose the fields.
      header = make_object(e);
      set(e, cb.self(), "__header__", header);
    }
    ScriptHeaders headers(e, cb.self(), header);
    b->codec.feed(data.data(), data.size(), &headers, [&](int code, const std::string* body) {
      ScopedRoot item(e, make_object(e));
      set(e, item.get(), "code", make_number(code));
      set(e, item.get(), "header", headers.object());
      // body may be null, in which case the item has no body property.
      if (body) set(e, item.get(), "body", make_string(e, *body));
      // Set only when the codec reports that it cut the body; otherwise the property is absent.
      if (b->codec.body_cut()) set(e, item.get(), "truncated", make_boolean(true));
      return cb(item.get());
    });
  });
}

void http_create(Engine* e) {
  // The buffer is size + 2 bytes, so the largest size is 65533.
  create_parser(e, http::DEFAULT_SIZE, 0xFFFF - 2, true, http_parse,
                [](int size) { return std::make_unique<HttpBlock>(static_cast<std::uint16_t>(size + 2)); });
}

// ---- registration -----------------------------------------------------------

// A protocol object with its members in order, then Parser with `create`.
Value protocol(Engine* e, std::initializer_list<ModuleMethod> members, NativeFunction create) {
  // Each object stays rooted while the other is made and attached.
  ScopedRoot proto(e, make_module_object(e, members));
  ScopedRoot parser(e, make_module_object(e, {{"create", create}}));
  set(e, proto.get(), "Parser", parser.get());
  return proto.get();
}

}  // namespace

void register_packet(Engine* e, Value global, PacketContext* ctx) {
  // Stored before anything is exposed, so every native called later finds the context through
  // context_of.
  set_module_context(e, &packet_context_key, ctx);
  ScopedRoot packet(e, make_object(e));
  set(e, packet.get(), "Modbus",
      protocol(e, {{"packet", modbus_packet}, {"isValid", modbus_is_valid}}, modbus_create));
  set(e, packet.get(), "HJ212", protocol(e, {{"packet", hj212_packet}, {"isValid", hj212_is_valid}}, hj212_create));

  // Kept rooted while the type constants are added and until it is stored on Packet.
  ScopedRoot mqtt_object(e, protocol(e,
                                 {{"packet", mqtt_packet},
                                  {"connect", mqtt_connect},
                                  {"disconnect", mqtt_disconnect},
                                  {"ping", mqtt_ping},
                                  {"subscribe", mqtt_subscribe},
                                  {"unsubscribe", mqtt_unsubscribe},
                                  {"publish", mqtt_publish},
                                  {"puback", mqtt_puback},
                                  {"pubrec", mqtt_pubrec},
                                  {"pubrel", mqtt_pubrel},
                                  {"pubcomp", mqtt_pubcomp},
                                  {"isValid", mqtt_is_valid}},
                                 mqtt_create));
  // The names follow Type order 1 to 14, so kTypes[t - 1] names t; for example, t = 3 gives
  // "PUBLISH".
  static const char* const kTypes[] = {"CONNECT", "CONNACK",   "PUBLISH",  "PUBACK",      "PUBREC",
                                       "PUBREL",  "PUBCOMP",   "SUBSCRIBE", "SUBACK",     "UNSUBSCRIBE",
                                       "UNSUBACK", "PINGREQ",  "PINGRESP", "DISCONNECT"};
  // Each MQTT type becomes a numeric constant on Packet.MQTT.
  for (int t = mqtt::CONNECT; t <= mqtt::DISCONNECT; ++t) set_number(e, mqtt_object.get(), kTypes[t - 1], t);
  set(e, packet.get(), "MQTT", mqtt_object.get());

  set(e, packet.get(), "Simple",
      protocol(e, {{"packet", simple_packet}, {"isValid", simple_is_valid}}, simple_create));
  set(e, packet.get(), "HTTP", protocol(e, {{"packet", http_packet}}, http_create));
  set(e, global, "Packet", packet.get());
}

}  // namespace corvane
