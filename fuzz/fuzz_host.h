// What every engine-driving fuzz target shares: an engine with a small memory
// cap and call depth, the script-visible toolkit modules, and a watchdog that
// cancels a run which takes too long, so an endless loop in a generated script
// is a clean USER_CANCELED and not a fuzzer timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/api.h"
#include "engine/debug_hook.h"
#include "toolkit/coder_module.h"
#include "toolkit/packet_context.h"

namespace corvane::fuzz {

// One watchdog thread for the whole process: starting a thread per input
// would cost more than most inputs take to run.
class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog* w = new Watchdog();  // never destroyed: its thread runs until exit
    return *w;
  }
  const std::atomic<bool>* flag() const { return &cancel_; }
  void arm(std::chrono::milliseconds limit) {
    cancel_ = false;
    deadline_ = now_ms() + limit.count();
  }
  void disarm() { deadline_ = 0; }

 private:
  Watchdog() {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::int64_t d = deadline_;
        if (d != 0 && now_ms() > d) cancel_ = true;
      }
    }).detach();
  }
  static std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  std::atomic<bool> cancel_{false};
  std::atomic<std::int64_t> deadline_{0};
};

// An engine as a box script would see it, minus the Qt device modules.
struct FuzzEngine {
  PacketContext packets;
  Engine* e = nullptr;

  std::string log;  // what print wrote, when the engine was asked to keep it

  explicit FuzzEngine(std::chrono::milliseconds limit = std::chrono::milliseconds(300), DebugHook* debug = nullptr,
                      bool keep_log = false) {
    EngineHost host;
    if (keep_log) host.log = [this](const char* p, std::size_t n) { log.append(p, n); };
    else host.log = [](const char*, std::size_t) {};
    host.debug = debug;
    host.memory_cap = std::size_t{64} << 20;
    host.max_call_depth = 500;
    host.cancel = Watchdog::instance().flag();
    host.modules.push_back([](Engine* en, Value g) { register_coder(en, g); });
    host.modules.push_back([this](Engine* en, Value g) { register_packet(en, g, &packets); });
    Watchdog::instance().arm(limit);
    e = create_engine(host);
  }
  ~FuzzEngine() {
    if (e) destroy_engine(e);
    packets.clear();
    Watchdog::instance().disarm();
  }
  FuzzEngine(const FuzzEngine&) = delete;
  FuzzEngine& operator=(const FuzzEngine&) = delete;

  int run(const char* text, std::size_t n, Value* out = nullptr) { return execute(e, "fuzz.js", text, n, out); }
};

}  // namespace corvane::fuzz
