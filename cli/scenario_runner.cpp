/*
 * Records what the run shows (log text, panel levels, UART bytes and open state, world events)
 * and, after each such callback, calls advance, which tries the scenario's steps in order from the
 * current index until one must wait or fails. Callbacks from the script thread are posted with
 * post_call and run on the main thread through event(). One box timer bounds the current waiting
 * step and another bounds the whole run. Every failure goes through fail into finish, where only
 * the first call counts: it prints one line, then either emits finished or stops the script and
 * exits once it has ended.
 */
#include "cli/scenario_runner.h"

#include <QTimer>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/device_event.h"
#include "runtime/script_host.h"
#include "runtime/thread_handoff.h"
#include "runtime/workbench_core.h"
#include "world/world.h"

namespace corvane {
namespace {

// Whole seconds print as seconds, anything else as milliseconds: 2000 gives "2s", 1500 gives
// "1500ms".
std::string seconds_text(std::int64_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

// Only these kinds start the step timer; every other kind completes or fails within a single pass
// of try_step.
bool is_waiting(StepKind k) {
  return k == StepKind::WAIT_LOG || k == StepKind::WAIT_PANEL || k == StepKind::WAIT_UART || k == StepKind::WAIT_END ||
         k == StepKind::DELAY || k == StepKind::WAIT_WORLD;
}

// Bytes given as hex in the scenario are shown as hex in messages, so a message reads the way the
// step was written.
std::string shown_bytes(const Step& s, std::string_view bytes) {
  return s.hex ? "hex " + hex_text(bytes) : quoted(bytes);
}

}  // namespace

ScenarioRunner::ScenarioRunner(WorkbenchCore& core, const Scenario& scenario, Expectations expectations)
    : core_(core),
      scenario_(scenario),
      exp_(std::move(expectations)),
      config_(core.config()),
      step_timer_(core),
      whole_timer_(core) {
  // One flag per expect-text; a flag turns true once its text appears anywhere in the log and
  // never turns back.
  texts_seen_.assign(static_cast<std::size_t>(exp_.expect_texts.size()), false);
  // Every label the box has starts at level 0; a step naming a label outside this map can never
  // hold.
  for (int k = 0; k < config_.leds; ++k) panel_[config_.led_label(k)] = 0;
  for (int k = 0; k < config_.outputs; ++k) panel_[DeviceConfig::output_label(k)] = 0;
  for (int k = 0; k < config_.inputs; ++k) panel_[DeviceConfig::input_label(k)] = 0;
  connect(&step_timer_, &BoxTimer::timeout, this, &ScenarioRunner::step_timed_out);
  // Whole-run timeout: the current step fails if there is one, else the first expect-text not yet
  // seen, else the run ends plainly; all three use timeout_exit_code. fail sets finished_, so
  // after a failure the later branches are skipped.
  connect(&whole_timer_, &BoxTimer::timeout, this, [this] {
    const Step* s = step_ < scenario_.steps.size() ? &scenario_.steps[step_] : nullptr;
    const std::string passed = "the timeout of " + seconds_text(exp_.timeout_ms) + " passed first";
    if (s) fail(s, expected_of(*s), seen_for(*s) + " when " + passed, exp_.timeout_exit_code);
    for (int i = 0; !finished_ && i < exp_.expect_texts.size(); ++i)
      if (!texts_seen_[static_cast<std::size_t>(i)])
        fail(nullptr, quoted(exp_.expect_texts[i].toStdString()) + " in the log",
             log_.tail() + " when " + passed, exp_.timeout_exit_code);
    if (!finished_) finish(exp_.timeout_exit_code, "corvane-run: " + passed + " (the script was still running)");
  });
  // The signal's second argument is not used; only the end code matters here.
  connect(&core_, &WorkbenchCore::scriptEnded, this, [this](int code, bool) { on_script_ended(code); });
}

// Each port a step names gets an empty host choice, padding the list with empty names as needed:
// choices ["a"] and a step on port 3 give ["a", "", ""].
void ScenarioRunner::attach_uarts() {
  QStringList names = core_.serial_choices();
  for (const Step& s : scenario_.steps) {
    // Port 0 marks a step that uses no UART.
    if (s.port == 0) continue;
    while (names.size() < s.port) names.append(QString());
    names[s.port - 1] = QString();  // no host port: the scenario is the other end
  }
  core_.set_serial_choices(names);
}

void ScenarioRunner::start() {
  // A zero timeout means no whole-run limit. The first advance lets steps that need no event, such
  // as toggle or set-adc, run at once.
  if (exp_.timeout_ms > 0) whole_timer_.start(exp_.timeout_ms);
  advance();
}

// ---- what the run shows ---------------------------------------------------------

void ScenarioRunner::log_appended(std::string_view text) {
  const std::size_t before = log_.size();
  log_.append(text);
  for (const QString& t : exp_.fail_texts) {
    const std::string bad = t.toStdString();
    // Searching from size - 1 bytes before the old end finds a text split across two appends
    // without reporting a match wholly inside the old log again: before 10 and a 4-byte text
    // search from offset 7.
    const std::size_t from = before >= bad.size() ? before - bad.size() + 1 : 0;
    // The finished_ check lets only the first fail-text found produce a message.
    if (!finished_ && log_.find(bad, from)) fail(nullptr, "no " + quoted(bad) + " in the log", log_.tail());
  }
  for (int i = 0; i < exp_.expect_texts.size(); ++i) {
    const std::string want = exp_.expect_texts[i].toStdString();
    const std::size_t from = before >= want.size() ? before - want.size() + 1 : 0;
    if (log_.find(want, from)) texts_seen_[static_cast<std::size_t>(i)] = true;
  }
  advance();
}

void ScenarioRunner::panel_changed(const std::string& label, int level) {
  // Any nonzero level is stored as 1, so a step's level is compared against 0 or 1 only.
  panel_[label] = level != 0 ? 1 : 0;
  advance();
}

// Script thread: the bytes go to the main thread, behind whatever the
// script posted before them.
void ScenarioRunner::uart_out(int port, const char* data, std::size_t n) {
  // The lambda runs later on the main thread, so it keeps its own copy of the bytes.
  std::string bytes(data, n);
  post_call(this, [this, port, bytes = std::move(bytes)] {
    // Ports outside 1..MAX_UARTS are dropped before they index the arrays, whose slot 0 is unused.
    if (port < 1 || port > DeviceConfig::MAX_UARTS) return;
    uart_seen_[static_cast<std::size_t>(port)] += bytes;
    advance();
  });
}

// Posted like uart_out, so the two keep the script's order.
void ScenarioRunner::uart_state(int port, bool open) {
  post_call(this, [this, port, open] {
    if (port < 1 || port > DeviceConfig::MAX_UARTS) return;
    uart_open_[static_cast<std::size_t>(port)] = open;
    advance();
  });
}

// A device or peer did something: its counters may now meet a waiting step.
void ScenarioRunner::world(const std::string&, const std::string&) {
  // Who and what are not used; the event only makes waiting world steps check their counters
  // again.
  post_call(this, [this] { advance(); });
}

bool ScenarioRunner::event(QEvent* e) { return run_posted_call(this, e) || QObject::event(e); }

// When finish already ran and was waiting for the script to end, the stored exit code is emitted
// now; otherwise the end is recorded for the steps to judge.
void ScenarioRunner::on_script_ended(int code) {
  if (finished_) {
    emit finished(exit_code_);
    return;
  }
  ended_ = true;
  end_code_ = code;
  advance();
}

// ---- steps ------------------------------------------------------------------------

// Panel operations call back into the view (and so into advance) at once:
// such calls only ask for another pass.
void ScenarioRunner::advance() {
  // A call made while a pass is running only marks that another pass is needed, so run_steps is
  // never entered twice at once.
  if (advancing_) {
    advance_again_ = true;
    return;
  }
  advancing_ = true;
  do {
    advance_again_ = false;
    run_steps();
  } while (advance_again_ && !finished_);
  advancing_ = false;
}

void ScenarioRunner::run_steps() {
  while (!finished_) {
    if (check_unexpected_end()) return;
    if (step_ >= scenario_.steps.size()) {
      check_texts_done();
      return;
    }
    const Step& s = scenario_.steps[step_];
    if (!step_started_) {
      step_started_ = true;
      // The step timer starts only at a step's first attempt, so later attempts do not restart its
      // wait.
      if (is_waiting(s.kind)) step_timer_.start(s.timeout_ms);
    }
    const Outcome r = try_step(s);
    // WAIT and FAILED both leave the index where it is; FAILED has already set finished_, which
    // ends the loop.
    if (r != Outcome::DONE) return;
    step_timer_.stop();
    ++step_;
    step_started_ = false;
  }
}

// A script that ends with an error nobody pressed Stop for fails the run,
// unless a wait-end step is still to come to check it.
bool ScenarioRunner::check_unexpected_end() {
  // The end is acceptable when the script is still running, ended with code 0, or was stopped by a
  // stop step.
  if (!ended_ || end_code_ == 0 || stop_pressed_) return false;
  // Any wait-end later in the list, not only the current step, takes over judging the end code.
  for (std::size_t i = step_; i < scenario_.steps.size(); ++i)
    if (scenario_.steps[i].kind == StepKind::WAIT_END) return false;
  const Step* s = step_ < scenario_.steps.size() ? &scenario_.steps[step_] : nullptr;
  fail(s, "the script to keep running", end_text());
  return true;
}

void ScenarioRunner::check_texts_done() {
  for (int i = 0; i < exp_.expect_texts.size(); ++i) {
    // Only the first unseen text is looked at: it fails the run if the script has ended, otherwise
    // the runner keeps waiting for more log or the whole-run timeout.
    if (texts_seen_[static_cast<std::size_t>(i)]) continue;
    if (ended_) fail(nullptr, quoted(exp_.expect_texts[i].toStdString()) + " in the log", end_text());
    return;
  }
  // Only fail texts, or nothing left to wait for: a script still running is
  // watched until it ends or the timeout passes.
  if (scenario_.steps.empty() && exp_.expect_texts.isEmpty() && !ended_) return;
  // Reached with every step done and every text seen: the run passes, even while the script still
  // runs.
  finish(0, {});
}

ScenarioRunner::Outcome ScenarioRunner::try_step(const Step& s) {
  switch (s.kind) {
    case StepKind::WAIT_LOG: {
      std::size_t end = 0;
      // Searching from the end of the last wait-log match means two wait-log steps on the same
      // text need two occurrences.
      if (log_.find(s.text, log_cursor_, &end)) {
        log_cursor_ = end;
        return Outcome::DONE;
      }
      break;
    }
    case StepKind::EXPECT_LOG:
      // expect-log checks the whole log once and fails at once, with no waiting.
      if (log_.find(s.text, 0)) return Outcome::DONE;
      fail(&s, expected_of(s), seen_for(s));
      return Outcome::FAILED;
    case StepKind::TOGGLE:
      // Steps count inputs from 1, the core from 0.
      core_.toggle_input(s.input - 1);
      return Outcome::DONE;
    case StepKind::EXPECT_PANEL:
      if (panel_holds(s)) return Outcome::DONE;
      fail(&s, expected_of(s), seen_for(s));
      return Outcome::FAILED;
    case StepKind::WAIT_PANEL:
      if (panel_holds(s)) return Outcome::DONE;
      break;
    case StepKind::SET_ADC:
      for (const auto& [k, text] : s.adc) core_.set_analog_text(k, text);
      return Outcome::DONE;
    case StepKind::WRITE_UART: {
      // On the box bytes for a closed UART go nowhere: the script's mistake
      // shows as the step's failure.
      if (!uart_open_[static_cast<std::size_t>(s.port)]) {
        finish(EXIT_EXPECTATION_FAILED,
               scenario_.where(s.line) + step_name(s.kind) + ": UART" + std::to_string(s.port) + " is not open");
        return Outcome::FAILED;
      }
      // In events of at most what one read of a serial port brings.
      for (std::size_t at = 0; at < s.bytes.size(); at += UART_RECV_MAX) {
        const std::size_t n = std::min(UART_RECV_MAX, s.bytes.size() - at);
        if (RunObserver* obs = run_observer()) obs->uart_in(s.port, s.bytes.data() + at, n);
        post_device_event(make_uart_recv(s.port, s.bytes.data() + at, n));
      }
      return Outcome::DONE;
    }
    case StepKind::WAIT_UART: {
      const auto p = static_cast<std::size_t>(s.port);
      // Each port keeps its own cursor, so a wait-uart match is looked for only after the previous
      // match on that port.
      const std::size_t at = uart_seen_[p].find(s.bytes, uart_cursor_[p]);
      if (at != std::string::npos) {
        uart_cursor_[p] = at + s.bytes.size();
        return Outcome::DONE;
      }
      break;
    }
    case StepKind::DELAY:
      return Outcome::WAIT;  // the step timer ends it
    case StepKind::STOP:
      // stop_pressed_ keeps the nonzero end that stopping may cause from counting as an unexpected
      // end.
      if (core_.running()) {
        stop_pressed_ = true;
        core_.stop();
      }
      return Outcome::DONE;
    case StepKind::EXPECT_WORLD:
    case StepKind::WAIT_WORLD: {
      // Without a world, holds stays false and short-circuits every counter read; both world kinds
      // then fail, since the wait-world break also needs a world.
      bool holds = world_ != nullptr;
      for (const WorldCheck& c : s.world_checks) holds = holds && c.holds(world_->counter(s.world_model, c.key));
      if (holds) return Outcome::DONE;
      if (s.kind == StepKind::WAIT_WORLD && world_) break;
      fail(&s, expected_of(s), seen_for(s));
      return Outcome::FAILED;
    }
    case StepKind::SET_WORLD: {
      std::string why = "the run has no world (give one with world: or --world)";
      if (world_) {
        // A null change from parse_change keeps the reason it left in why; a change the world
        // refuses to apply is reported as the world not running.
        const YAML::Node change = YAML::Load(s.world_change);
        auto apply = world_->parse_change(s.world_model, change, &why);
        if (apply && world_->apply(s.world_model, std::move(apply))) return Outcome::DONE;
        if (apply) why = "the world is not running";
      }
      finish(EXIT_EXPECTATION_FAILED, scenario_.where(s.line) + step_name(s.kind) + ": " + why);
      return Outcome::FAILED;
    }
    case StepKind::WAIT_END:
      // wait-end returns before the ended-script check below, which would otherwise fail it.
      if (!ended_) return Outcome::WAIT;
      if (s.code < 0 || s.code == end_code_) return Outcome::DONE;
      fail(&s, expected_of(s), seen_for(s));
      return Outcome::FAILED;
  }
  // A waiting step whose wait the ended script can no longer end.
  if (ended_) {
    fail(&s, expected_of(s), seen_for(s) + " and " + end_text());
    return Outcome::FAILED;
  }
  return Outcome::WAIT;
}

void ScenarioRunner::step_timed_out() {
  // A timeout arriving after the run finished or past the last step is ignored.
  if (finished_ || step_ >= scenario_.steps.size()) return;
  const Step& s = scenario_.steps[step_];
  // For delay the timer's expiry is the step succeeding.
  if (s.kind == StepKind::DELAY) {
    ++step_;
    step_started_ = false;
    advance();
    return;
  }
  fail(&s, expected_of(s) + " within " + seconds_text(s.timeout_ms), seen_for(s));
}

// ---- messages -------------------------------------------------------------------

bool ScenarioRunner::panel_holds(const Step& s) const {
  // Every listed label must be present and at its level; an empty list holds at once.
  for (const auto& [label, level] : s.panel) {
    auto it = panel_.find(label);
    if (it == panel_.end() || it->second != level) return false;
  }
  return true;
}

// Built in the box's panel order rather than the map's alphabetical key order.
std::string ScenarioRunner::panel_text() const {
  std::string out;
  // In panel order: LEDs, outputs, inputs.
  auto add = [&](const std::string& label) {
    auto it = panel_.find(label);
    if (it == panel_.end()) return;
    if (!out.empty()) out += ' ';
    out += label + "=" + std::to_string(it->second);
  };
  for (int k = 0; k < config_.leds; ++k) add(config_.led_label(k));
  for (int k = 0; k < config_.outputs; ++k) add(DeviceConfig::output_label(k));
  for (int k = 0; k < config_.inputs; ++k) add(DeviceConfig::input_label(k));
  return out;
}

std::string ScenarioRunner::end_text() const {
  return "the script ended with code " + std::to_string(end_code_) + " after " + log_.tail_from("SCRIPT: error: ");
}

std::string ScenarioRunner::expected_of(const Step& s) const {
  switch (s.kind) {
    case StepKind::WAIT_LOG:
    case StepKind::EXPECT_LOG:
      return quoted(s.text) + " in the log";
    case StepKind::EXPECT_PANEL:
    case StepKind::WAIT_PANEL: {
      std::string out;
      for (const auto& [label, level] : s.panel) out += (out.empty() ? "" : " ") + label + "=" + std::to_string(level);
      return out;
    }
    case StepKind::WAIT_UART:
      return shown_bytes(s, s.bytes) + " sent on UART" + std::to_string(s.port);
    case StepKind::WAIT_END:
      return s.code < 0 ? std::string("the script to end") : "the script to end with code " + std::to_string(s.code);
    case StepKind::EXPECT_WORLD:
    case StepKind::WAIT_WORLD: {
      std::string out = s.world_model;
      for (const WorldCheck& c : s.world_checks) out += " " + c.key + " " + c.op + " " + std::to_string(c.n);
      return out;
    }
    default:
      return step_name(s.kind);
  }
}

std::string ScenarioRunner::seen_for(const Step& s) const {
  switch (s.kind) {
    case StepKind::EXPECT_PANEL:
    case StepKind::WAIT_PANEL:
      return panel_text();
    case StepKind::WAIT_UART: {
      const auto p = static_cast<std::size_t>(s.port);
      // Only bytes after the last match count; at most their last 64 are shown.
      const std::string_view rest = std::string_view(uart_seen_[p]).substr(uart_cursor_[p]);
      return rest.empty() ? "nothing sent on UART" + std::to_string(s.port)
                          : shown_bytes(s, rest.substr(rest.size() > 64 ? rest.size() - 64 : 0));
    }
    case StepKind::WAIT_END:
      return ended_ ? "code " + std::to_string(end_code_) : "the script still running after " + log_.tail();
    case StepKind::EXPECT_WORLD:
    case StepKind::WAIT_WORLD:
      return world_counts(s);
    default:
      return log_.tail();
  }
}

std::string ScenarioRunner::world_counts(const Step& s) const {
  // World steps that fail are explained by whichever is missing first: the world, then the named
  // device or peer.
  if (!world_) return "no world (give one with world: or --world)";
  if (!world_->has_model(s.world_model)) return "no device or peer named " + quoted(s.world_model) + " in " + world_->file();
  std::string out = s.world_model;
  for (const WorldCheck& c : s.world_checks) out += " " + c.key + " " + std::to_string(world_->counter(s.world_model, c.key));
  return out;
}

// ---- the end --------------------------------------------------------------------

void ScenarioRunner::fail(const Step* s, const std::string& expected, const std::string& seen, int code) {
  // A message then reads like "FILE:LINE: wait-log: expected "ready" in the log; seen ...";
  // failures with no step start with "corvane-run: ".
  std::string line = s ? scenario_.where(s->line) + step_name(s->kind) + ": " : std::string("corvane-run: ");
  finish(code, line + "expected " + expected + "; seen " + seen);
}

void ScenarioRunner::finish(int code, const std::string& message) {
  // Only the first outcome counts; later fails and finishes return here.
  if (finished_) return;
  finished_ = true;
  exit_code_ = code;
  step_timer_.stop();
  whole_timer_.stop();
  if (!message.empty()) {
    // stdout is flushed before the message so the message follows the run's earlier output.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
  }
  // Once the script has ended there is nothing left to wait for; otherwise on_script_ended emits
  // finished after the stop takes effect.
  if (ended_) {
    emit finished(code);
    return;
  }
  // Stop as the button does and leave once the script has ended, so the log
  // is complete; a thread stuck in a host call is not waited for long.
  core_.stop();
  // If the script has not ended after 2000 ms, the process exits with the code; std::_Exit runs no
  // destructors or atexit handlers, hence the flush first.
  QTimer::singleShot(2000, this, [code] {
    std::fflush(stdout);
    std::_Exit(code);
  });
}

}  // namespace corvane
