/*
 * Stops the script thread inside the DebugHook callbacks at pause requests, breakpoints, finished
 * steps and raised errors, and keeps it there serving tasks from other threads until it is
 * resumed. Other threads touch only mutex-guarded state (breakpoints, source folder, task queue,
 * resume flags) and atomics, which the script thread reads in on_instruction. on_instruction
 * checks a pause first, then a breakpoint, then the step. stop() waits on wake_ and copies
 * resume_step_ into step_ on the way out, along with the call depth that step_done later compares
 * against. on_engine_end drops everything tied to one engine.
 */
#include "debugger/script_debugger.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"
#include "runtime/thread_handoff.h"

namespace corvane {

namespace {

// How often a stopped run looks at its cancel flag.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(50);

// Without a host cancel flag, a stopped run leaves its wait only on resume or detach.
bool cancel_raised(Engine* e) {
  const std::atomic<bool>* cancel = engine_host(e).cancel;
  return cancel && cancel->load(std::memory_order_relaxed);
}

}  // namespace

// Leading spaces are skipped, then a run of the characters <>=% is the operator and strtol reads
// the number after it, skipping spaces too. Example: ">= 3" gives op ">=" and n 3, so it holds
// from the third hit on.
bool hit_condition_met(const std::string& condition, int hits) {
  std::size_t p = 0;
  while (p < condition.size() && std::isspace(static_cast<unsigned char>(condition[p]))) ++p;
  std::string op;
  while (p < condition.size() && std::strchr("<>=%", condition[p])) op += condition[p++];
  char* end = nullptr;
  long n = std::strtol(condition.c_str() + p, &end, 10);
  // No digits after the operator: the condition is unreadable and always holds.
  if (end == condition.c_str() + p) return true;
  if (op.empty() || op == "==" || op == "=") return hits == n;
  if (op == ">=") return hits >= n;
  if (op == ">") return hits > n;
  if (op == "<=") return hits <= n;
  if (op == "<") return hits < n;
  // A zero or negative modulus never matches, so there is no division by zero. "% 2" matches on
  // hits 2, 4, 6 and so on.
  if (op == "%") return n > 0 && hits % n == 0;
  return true;
}

// ---- any thread ------------------------------------------------------------------

void ScriptDebugger::set_breakpoints(const std::string& path, std::vector<Breakpoint> list) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] creates the path's entry so the loop can fill it. An empty list removes the entry
  // again, so breakpoints_ holds no empty files. Two breakpoints on one line: the later one wins.
  auto& lines = breakpoints_[path];
  lines.clear();
  for (Breakpoint& b : list) lines[b.line] = std::move(b);
  if (lines.empty()) breakpoints_.erase(path);
}

void ScriptDebugger::set_source_dir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_dir_ = dir;
}

void ScriptDebugger::request_pause(const char* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  pause_reason_ = reason;
  // Consumed with exchange by on_instruction before its next statement instruction, or by
  // pause_while_waiting.
  pause_requested_ = true;
  // A run waiting for an event runs no instruction until one comes; the
  // posted call reaches it inside the wait.
  if (waker_ && !stopped_) post_call(waker_, [this] { pause_while_waiting(); });
}

void ScriptDebugger::resume(Step step) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While running, the step and flag stay untouched. stop() clears resume_ on entry anyway.
  if (!stopped_) return;
  resume_ = true;
  resume_step_ = step;
  wake_.notify_all();
}

void ScriptDebugger::detach() {
  // From here on_instruction returns at once. resume(RUN) releases a run that is already stopped,
  // and stop's loop also breaks on detached_.
  detached_ = true;
  pause_requested_ = false;
  break_on_error_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    breakpoints_.clear();
  }
  resume(RUN);
}

bool ScriptDebugger::run_stopped(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once resume_ is set the stop loop may be leaving and clears tasks_ unrun, so the task is
  // refused.
  if (!stopped_ || resume_) return false;
  tasks_.push_back(std::move(task));
  wake_.notify_all();
  return true;
}

// ---- script thread -------------------------------------------------------------------

void ScriptDebugger::meet_engine(Engine* e) {
  met_ = e;
  built_ins_.clear();
  // Names already on the global object when the engine's first instruction is hooked are recorded
  // as built-ins.
  for (const NamedValue& m : object_members(e, global_object(e))) built_ins_.insert(m.first);
  std::lock_guard<std::mutex> lock(mutex_);
  // Made on the script thread once per engine and deleted by on_engine_end. request_pause posts to
  // it.
  if (!waker_) waker_ = new CallHost;
}

void ScriptDebugger::pause_while_waiting() {
  // The exchange comes last, so the request is consumed only when this call really stops. A
  // request made while stopped or evaluating stays set for on_instruction.
  if (!met_ || evaluating_ || stopped_ || detached_ || !pause_requested_.exchange(false)) return;
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reason = pause_reason_;
  }
  // Inside the box function the script called: its frame is no script's.
  stop(met_, last_offset_, {reason, ""}, 1);
}

void ScriptDebugger::on_instruction(Engine* e, std::uint32_t offset) {
  // Instructions of debugger evaluations and of a detached run are never tracked or stopped at.
  if (evaluating_ || detached_.load(std::memory_order_relaxed)) return;
  if (e != met_) meet_engine(e);
  const CodeLines* part = code_.find(e, offset);
  // The unit's header runs first and a function's prologue binds its
  // parameters: neither belongs to a statement.
  if (!part || part->file == "<eval>" || !part->line_at(offset) || part->in_prologue(offset)) return;
  // Where pause_while_waiting stops a run that is blocked inside a box function.
  last_offset_ = offset;
  std::uint32_t depth = call_depth(e);
  // entered is passed on as the line number, so it is the line just entered, 0 while still on the
  // same line.
  int entered = tracker_.step(part, offset, depth);
  // A pause request wins over breakpoints and steps. The reason is copied under the lock because
  // request_pause writes it from another thread.
  if (pause_requested_.exchange(false)) {
    std::string reason;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reason = pause_reason_;
    }
    stop(e, offset, {reason, ""});
    return;
  }
  if (entered && breakpoint_hit(e, offset, part->file, entered)) {
    stop(e, offset, {"breakpoint", ""});
    return;
  }
  if (step_ != RUN && step_done(part, offset, depth, entered)) stop(e, offset, {"step", ""});
}

// Depth is compared with step_depth_, the depth recorded as the last stop ended. STEP_OVER at
// depth 2: a new line at depth 2 stops, lines inside a deeper call do not, and returning to depth
// 1 stops even mid-line.
bool ScriptDebugger::step_done(const CodeLines*, std::uint32_t, std::uint32_t depth, int entered) {
  switch (step_) {
    case STEP_IN: return entered != 0;
    // Back in a caller, a step ends mid-line: where the call returned to.
    case STEP_OVER: return depth < step_depth_ || (entered && depth <= step_depth_);
    case STEP_OUT: return depth < step_depth_;
    default: return false;
  }
}

bool ScriptDebugger::evaluate_cached(Engine* e, const CallFrameInfo& frame, const std::string& text, Value* out,
                                     std::string* error) {
  // Each distinct text is compiled once per engine, since compiled_ is cleared at engine end. A
  // failed compile is cached too, so its error repeats without recompiling.
  auto [it, fresh] = compiled_.try_emplace(text);
  Compiled& c = it->second;
  if (fresh) c.ok = compile_for_frames(e, text, &c.start, &c.error);
  if (!c.ok) {
    *error = c.error;
    return false;
  }
  return evaluate_compiled_in_frame(e, frame, c.start, out, error);
}

bool ScriptDebugger::breakpoint_hit(Engine* e, std::uint32_t offset, const std::string& file, int line) {
  // Copied under the lock so the condition is evaluated without holding it. Evaluation runs script
  // code.
  Breakpoint b;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (breakpoints_.empty()) return false;
    // Engine file names carry no folder. With source folder "scripts", file "main" is looked up as
    // "scripts/main".
    auto f = breakpoints_.find(source_dir_.empty() ? file : source_dir_ + "/" + file);
    if (f == breakpoints_.end()) return false;
    auto it = f->second.find(line);
    if (it == f->second.end()) return false;
    b = it->second;
  }
  if (!b.condition.empty()) {
    CallFrameInfo frame = call_frames(e, offset).front();
    Value v = VALUE_UNDEFINED;
    std::string error;
    // evaluating_ keeps on_instruction and on_error from stopping inside the condition's own code.
    evaluating_ = true;
    bool ok = evaluate_cached(e, frame, b.condition, &v, &error);
    bool truthy = ok && is_truthy(e, v);
    evaluating_ = false;
    // A condition that fails stops the run, so the mistake is seen.
    if (!ok && on_log) on_log("breakpoint condition: " + error + "\n");
    // Only a condition that evaluated and came out falsy skips the stop. A failing one goes on to
    // counting.
    if (ok && !truthy) return false;
  }
  int hits = 0;
  {
    // The list may have been replaced meanwhile: count only on one still there.
    std::lock_guard<std::mutex> lock(mutex_);
    auto f = breakpoints_.find(source_dir_.empty() ? file : source_dir_ + "/" + file);
    if (f == breakpoints_.end()) return false;
    auto it = f->second.find(line);
    if (it == f->second.end()) return false;
    // Hits are counted only after the condition passed, so a hit condition counts condition-true
    // passes.
    hits = ++it->second.hits;
  }
  if (!b.hit_condition.empty() && !hit_condition_met(b.hit_condition, hits)) return false;
  // A logpoint never stops, but its condition and hit condition still gate the log line.
  if (!b.log_message.empty()) {
    if (on_log) on_log(interpolate(e, offset, b.log_message) + "\n");
    return false;
  }
  return true;
}

// A '{' with no later '}' is copied as text. Otherwise the text between the braces is evaluated in
// the innermost frame. A string is inserted raw, other values through display_value, and a failure
// as "<error>". Example: "x={a}" with a the string "on" gives "x=on".
std::string ScriptDebugger::interpolate(Engine* e, std::uint32_t offset, const std::string& text) {
  std::string out;
  CallFrameInfo frame = call_frames(e, offset).front();
  for (std::size_t i = 0; i < text.size();) {
    std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += text[i++];
      continue;
    }
    Value v = VALUE_UNDEFINED;
    std::string error;
    evaluating_ = true;
    bool ok = evaluate_cached(e, frame, text.substr(i + 1, close - i - 1), &v, &error);
    out += ok ? (is_string(v) ? [&] {
      std::size_t n = 0;
      const char* p = get_string(e, &v, &n);
      return std::string(p ? p : "", n);
    }()
                              : display_value(e, v))
              : "<" + error + ">";
    evaluating_ = false;
    i = close + 1;
  }
  return out;
}

void ScriptDebugger::on_error(Engine* e, std::uint32_t offset) {
  if (!break_on_error_ || evaluating_) return;
  const CodeLines* part = code_.find(e, offset);
  if (!part || part->file == "<eval>") return;
  // The offset is moved to its instruction's start before stopping. Errors in <eval> code or
  // during debugger evaluation never stop.
  stop(e, part->instruction_at(offset), {"exception", error_text(e)});
}

void ScriptDebugger::stop(Engine* e, std::uint32_t offset, StopEvent event, std::uint32_t hidden_frames) {
  engine_ = e;
  {
    // Set under the lock before on_stopped, so a task sent in reply to the event is accepted by
    // run_stopped.
    std::lock_guard<std::mutex> lock(mutex_);
    resume_ = false;
    stopped_ = true;
  }
  if (on_stopped) on_stopped(event);
  Paused paused{e, offset, code_, refs_, built_ins_, hidden_frames};
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      // Tasks run without the lock, so other threads can queue more or resume meanwhile.
      lock.unlock();
      evaluating_ = true;
      task(paused);
      evaluating_ = false;
      lock.lock();
    }
    if (resume_ || detached_ || cancel_raised(e)) break;
    // Nothing notifies wake_ when the cancel flag rises, so the wait times out every CANCEL_POLL
    // to look at it.
    wake_.wait_for(lock, CANCEL_POLL);
  }
  stopped_ = false;
  resume_ = false;
  // The step chosen at resume starts now. step_depth_ is the depth step_done measures it from.
  step_ = resume_step_;
  resume_step_ = RUN;
  tasks_.clear();
  lock.unlock();
  refs_.clear();
  step_depth_ = call_depth(e);
}

void ScriptDebugger::on_engine_end(Engine*) {
  refs_.clear();
  code_.clear();
  compiled_.clear();
  built_ins_.clear();
  engine_ = nullptr;
  met_ = nullptr;
  step_ = RUN;
  QObject* waker = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped under the lock so request_pause sees null and posts nothing to a waker being
    // deleted.
    std::swap(waker, waker_);
  }
  // On the thread it lives in; calls posted to it go with it.
  delete waker;
}

}  // namespace corvane
