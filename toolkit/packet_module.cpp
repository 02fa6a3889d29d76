// The script-visible `Packet` object: builders, validators and stream parsers
// of the field protocols, bound to the engine. The codecs themselves live in
// simple.*, modbus.*, hj212.*, mqtt.* and http.* and know nothing of scripts.
#include <mutex>
#include <unordered_map>

#include "engine/api.h"
#include "toolkit/packet_context.h"

namespace corvane {

// ---- engine -> context ------------------------------------------------------

// Native functions receive only the engine; this map finds the run's context.
namespace {
std::mutex g_contexts_mutex;
std::unordered_map<Engine*, PacketContext*> g_contexts;

PacketContext* context_of(Engine* e) {
  std::lock_guard<std::mutex> lock(g_contexts_mutex);
  auto it = g_contexts.find(e);
  return it == g_contexts.end() ? nullptr : it->second;
}
}  // namespace

void unbind_packet_context(PacketContext* ctx) {
  std::lock_guard<std::mutex> lock(g_contexts_mutex);
  for (auto it = g_contexts.begin(); it != g_contexts.end();) {
    if (it->second == ctx) it = g_contexts.erase(it); else ++it;
  }
}

// ---- registration -----------------------------------------------------------

void register_packet(Engine* e, Value global, PacketContext* ctx) {
  {
    std::lock_guard<std::mutex> lock(g_contexts_mutex);
    g_contexts[e] = ctx;
  }
  Value packet = make_object(e);
  add_root(e, &packet);
  for (const char* name : {"Modbus", "HJ212", "MQTT", "Simple", "HTTP"}) {
    Value proto = make_object(e);
    set_property(e, packet, name, -1, proto);
  }
  set_property(e, global, "Packet", -1, packet);
  remove_root(e, &packet);
  (void)context_of;
}

}  // namespace corvane
