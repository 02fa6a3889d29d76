// Script text run under a debug hook that stops at every line and inspects
// every frame as a debugger's Variables view would: locals, their members,
// each local evaluated by name in its frame, and the same at every error.
// Inspecting must not crash the engine, leave an error behind or change the
// run: when neither run was cut short (watchdog, memory cap, call depth),
// the inspected run ends as the plain one does, with the same log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/debug_inspect.h"
#include "fuzz/fuzz_host.h"

using namespace corvane;

namespace {

// Bounds per stop, so a script with large arrays still runs many lines.
constexpr std::size_t MAX_LOCALS = 8;
constexpr std::size_t MAX_MEMBERS = 8;

class InspectingHook : public DebugHook {
 public:
  void on_instruction(Engine* e, std::uint32_t offset) override {
    const CodeLines* unit = code_.find(e, offset);
    if (unit && tracker_.step(unit, offset, call_depth(e))) inspect(e, offset);
  }
  void on_error(Engine* e, std::uint32_t offset) override { inspect(e, offset); }
  void on_engine_end(Engine* e) override { code_.all(e); }

 private:
  void inspect(Engine* e, std::uint32_t offset) {
    for (const CallFrameInfo& frame : call_frames(e, offset)) {
      std::vector<NamedValue> locals = frame_locals(e, frame);
      if (locals.size() > MAX_LOCALS) locals.resize(MAX_LOCALS);
      for (NamedValue& local : locals) {
        keep_value(e, &local.second);
        show(e, local.second);
        if (has_members(local.second)) {
          std::vector<NamedValue> members = object_members(e, local.second);
          for (std::size_t k = 0; k < members.size() && k < MAX_MEMBERS; ++k) show(e, members[k].second);
        }
        Value out = VALUE_UNDEFINED;
        std::string error;
        evaluate_in_frame(e, frame, local.first, &out, &error);
        release_value(e, &local.second);
      }
    }
  }
  static void show(Engine* e, Value v) {
    display_value(e, v);
    display_type(v);
  }

  CodeMap code_;
  LineTracker tracker_;
};

// Ends that depend on time or on the memory and call depth the inspection
// itself takes (a call stack overflow is an OUT_OF_MEMORY too).
bool cut_short(int code) { return code == USER_CANCELED || code == OUT_OF_MEMORY; }

// How a run ended: its code, its error text and its log.
struct Outcome {
  int code = 0;
  std::string text;
  bool operator==(const Outcome&) const = default;
};

Outcome run(const char* text, std::size_t size, std::chrono::milliseconds limit, DebugHook* hook) {
  fuzz::FuzzEngine engine(limit, hook, true);
  if (!engine.e) return {OUT_OF_MEMORY, {}};
  const int code = engine.run(text, size);
  return {code, engine.log + "\n--- error: " + (code ? error_text(engine.e) : "")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const Outcome plain = run(text, size, std::chrono::milliseconds(150), nullptr);
  InspectingHook hook;
  const Outcome inspected = run(text, size, std::chrono::milliseconds(300), &hook);
  if (cut_short(plain.code) || cut_short(inspected.code) || plain == inspected) return 0;
  std::fprintf(stderr, "inspection changed the run: code %d -> %d\n%s\n--- inspected:\n%s\n", plain.code,
               inspected.code, plain.text.c_str(), inspected.text.c_str());
  std::abort();
}
