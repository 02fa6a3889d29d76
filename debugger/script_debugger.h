// The debugger's side on the script thread: a DebugHook that stops the run
// at breakpoints, after steps, on request and where a script error is raised.
// While stopped, the script thread waits inside the hook and runs the tasks
// other threads hand it (reading frames and values, evaluating), so engine
// state is only ever touched on its own thread. The box itself keeps living:
// timers run on the main thread and device events queue for the script. Stop
// still works: the wait ends when the run's cancel flag rises.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "debugger/variable_refs.h"
#include "engine/debug_hook.h"
#include "engine/debug_inspect.h"

class QObject;

namespace corvane {

struct Breakpoint {
  int line = 0;
  std::string condition;      // stop only when it is truthy
  std::string hit_condition;  // "N" (the Nth hit), ">= N", "> N", "% N", "== N"
  std::string log_message;    // when set, log it ({expression} replaced) and go on
  int hits = 0;
};

// Why the run stopped, as the protocol names it.
struct StopEvent {
  std::string reason;  // entry, breakpoint, step, pause, exception
  std::string description;
};

class ScriptDebugger : public DebugHook {
 public:
  enum Step { RUN, STEP_IN, STEP_OVER, STEP_OUT };
  // What a task works with: the stopped engine, its next instruction and
  // the references of this stop.
  struct Paused {
    Engine* engine;
    std::uint32_t offset;
    CodeMap& code;
    VariableRefs& refs;
    const std::set<std::string>& built_ins;  // global names the box made before the script ran
    // Frames of box functions the run is inside (Event.get, waiting), shown to nobody.
    std::uint32_t hidden_frames = 0;
    // The script's frames, innermost first.
    std::vector<CallFrameInfo> frames() const {
      std::vector<CallFrameInfo> all = call_frames(engine, offset);
      all.erase(all.begin(), all.begin() + std::min<std::size_t>(hidden_frames, all.size() - 1));
      return all;
    }
  };
  using Task = std::function<void(Paused&)>;

  // Called on the script thread; the callbacks must be thread-safe.
  std::function<void(const StopEvent&)> on_stopped;
  std::function<void(const std::string&)> on_log;  // logpoint text

  // ---- any thread ----------------------------------------------------------
  // Breakpoints of a file by its path. The engine names files without their
  // folder: they are found in the source folder (none: the name is the path).
  void set_breakpoints(const std::string& path, std::vector<Breakpoint> list);
  void set_source_dir(const std::string& dir);
  void set_break_on_error(bool on) { break_on_error_ = on; }
  // The run stops before its next instruction or, while it waits for an
  // event (Event.get), at once where it waits.
  void request_pause(const char* reason = "pause");
  // Lets a stopped run go on (a no-op when it runs).
  void resume(Step step);
  // Runs the task on the stopped script thread; false when the run is not stopped.
  bool run_stopped(Task task);
  bool stopped() const { return stopped_; }
  // The editor went away: the run never stops again (breakpoints, steps,
  // pause and errors are all let go) and a stopped run goes on. The run that
  // took this hook keeps calling it, so it must still live until that run ends.
  void detach();

  // ---- DebugHook (script thread) -------------------------------------------
  void on_instruction(Engine* e, std::uint32_t offset) override;
  void on_error(Engine* e, std::uint32_t offset) override;
  void on_engine_end(Engine* e) override;

 private:
  // First instruction of an engine: what the box defined, and the object
  // a pause reaches a waiting run through.
  void meet_engine(Engine* e);
  // Posted to the script thread by request_pause: stops a run that waits.
  void pause_while_waiting();
  bool breakpoint_hit(Engine* e, std::uint32_t offset, const std::string& file, int line);
  // Evaluates breakpoint text compiled once per engine and text.
  bool evaluate_cached(Engine* e, const CallFrameInfo& frame, const std::string& text, Value* out, std::string* error);
  bool step_done(const CodeLines* part, std::uint32_t offset, std::uint32_t depth, int entered);
  void stop(Engine* e, std::uint32_t offset, StopEvent event, std::uint32_t hidden_frames = 0);
  // Text of a logpoint with each {expression} replaced by its value.
  std::string interpolate(Engine* e, std::uint32_t offset, const std::string& text);

  CodeMap code_;
  LineTracker tracker_;
  Engine* engine_ = nullptr;
  VariableRefs refs_{engine_};
  bool evaluating_ = false;  // debugger code running in the engine: no stops
  Engine* met_ = nullptr;    // the engine meet_engine saw
  std::uint32_t last_offset_ = 0;
  std::set<std::string> built_ins_;
  struct Compiled {
    bool ok = false;
    std::uint32_t start = 0;
    std::string error;
  };
  std::unordered_map<std::string, Compiled> compiled_;

  // step state (script thread)
  Step step_ = RUN;
  std::uint32_t step_depth_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::map<std::string, std::map<int, Breakpoint>> breakpoints_;  // by path
  std::string source_dir_;
  QObject* waker_ = nullptr;  // lives on the script thread while an engine runs
  std::deque<Task> tasks_;
  bool resume_ = false;
  Step resume_step_ = RUN;
  std::string pause_reason_;
  std::atomic<bool> pause_requested_{false};
  std::atomic<bool> break_on_error_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> detached_{false};
};

// Whether a hit count satisfies a hit condition (an unreadable one: always).
bool hit_condition_met(const std::string& condition, int hits);

}  // namespace corvane
