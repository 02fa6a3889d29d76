// The script host: the per-run context every device module works in, the
// operations producers and modules use (post/wait/discard device events, post
// log text), and the run's preparation and tear-down with the hooks later
// modules plug into.
//
// Threads: the RunContext belongs to the script thread of its run. Producers
// on other threads only call post_device_event / post_log_text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/api.h"
#include "runtime/device_config.h"
#include "runtime/device_event.h"
#include "toolkit/log_text.h"
#include "toolkit/packet_context.h"

namespace corvane {

class WorkbenchCore;
class CScriptThread;
class WorldLink;
class WorldRun;

// Base of a module's per-run state (open ports, sockets, file slots...).
// Destroyed after the finish hooks, on the script thread.
struct RunState {
  virtual ~RunState() = default;
};

// Everything one run owns besides the engine. Handed to the engine as the
// host context: a module function reaches it with run_context(e).
struct RunContext {
  WorkbenchCore* core = nullptr;
  CScriptThread* thread = nullptr;
  // Counts and serial number in force when the run began (the module
  // constants are made from them).
  DeviceConfig config;
  std::string file_name;
  // Names the run to the core (script timers of other runs are ignored).
  std::uint64_t run_id = 0;
  // Raised by Stop; the interpreter polls it, so an endless loop stops too.
  const std::atomic<bool>* cancel = nullptr;
  bool canceling() const { return cancel && cancel->load(std::memory_order_relaxed); }
  // Parser control blocks of the Packet module; cleared by finish_run.
  PacketContext packets;
  // The world the run was started with, and its state for this run (made
  // before the serial ports open, dropped after the sockets close).
  std::shared_ptr<WorldLink> world_link;
  std::shared_ptr<WorldRun> world;

  // The run's state of type T, created on first use.
  template <class T>
  T& state() {
    for (auto& [key, s] : states_)
      if (key == std::type_index(typeid(T))) return static_cast<T&>(*s);
    states_.emplace_back(std::type_index(typeid(T)), std::make_unique<T>());
    return static_cast<T&>(*states_.back().second);
  }
  // The state when it exists, else nullptr.
  template <class T>
  T* find_state() {
    for (auto& [key, s] : states_)
      if (key == std::type_index(typeid(T))) return static_cast<T*>(s.get());
    return nullptr;
  }
  // Destroys every state, newest first.
  void drop_states() {
    while (!states_.empty()) states_.pop_back();
  }

 private:
  std::vector<std::pair<std::type_index, std::unique_ptr<RunState>>> states_;
};

// The run context of the engine a module function was called from.
inline RunContext* run_context(Engine* e) { return static_cast<RunContext*>(engine_host_context(e)); }

// A module's part in every run, called on the script thread. Hooks run in
// ascending `order`; the fixed tear-down order is serial bridges, files,
// sockets, queued events, parser blocks.
struct RunHook {
  enum Order : int { WORLD_BEGIN = 5, SERIAL = 10, FILE = 20, NET = 30, WORLD_END = 35, EVENTS = 40, PACKET = 50 };
  int order = 0;
  std::function<void(RunContext&)> prepare;  // before run_script, after the panel reset
  std::function<void(RunContext&)> finish;   // after run_script
  std::function<void(RunContext&)> cancel;   // Event.get received the stop request
};

// ---- the operations of the host ---------------------------------------------

// Hands a record to the current run's script thread; with no current run, or
// once that run has ended, the record is freed. Any thread.
void post_device_event(std::unique_ptr<DeviceEvent> record);
// Blocks the script thread until a record arrives, dispatching the thread's
// other events (socket notifications) meanwhile. Script thread only.
std::unique_ptr<DeviceEvent> wait_device_event();
// Frees every record queued for the calling script thread.
void discard_device_events();
// Copies the bytes and posts them as WM_SCRIPT_LOG to the workbench core;
// lost when there is none. Any thread.
void post_log_text(const char* bytes, std::size_t length);
inline void post_log_text(std::string_view text) { post_log_text(text.data(), text.size()); }

// Resets the per-run device state (listen table, LEDs and outputs off) and
// runs the modules' prepare hooks.
void prepare_run(RunContext& ctx);
// Runs the finish hooks in order (queued records are discarded among them),
// then drops the run's module states.
void finish_run(RunContext& ctx);

// ---- module list ---------------------------------------------------------------

// The device modules in their fixed order on the global object (Box, Event,
// Timer, Math, Coder, Packet, Date, Net, GPIO, ADC, UART, File, SMS, Reg);
// modules not built yet are left out.
std::vector<ModuleRegistration> device_modules(RunContext& ctx);
// The hooks of every module, sorted by order.
const std::vector<RunHook>& run_hooks();

}  // namespace corvane
