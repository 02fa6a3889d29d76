// Engine lifecycle and the script runner: create, execute, report, destroy.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/compiler.h"
#include "engine/debug_hook.h"
#include "engine/engine.h"
#include "engine/globals.h"

namespace corvane {

// Runs compiled code from an absolute offset (the interpreter's entry).
int run_interpreter(Engine* e, std::uint32_t start_offset, Value* result);

Engine* create_engine(const EngineHost& host) {
  Engine* e = new Engine;
  e->host = host;
  if (host.debug) e->heap.flags |= ENGINE_STEPPING;
  // Offset 0 of a pool is never an entry.
  e->pools.strings.push(e, 0);
  e->pools.bytes.push(e, 0);
  arena_init(&e->heap.objects, sizeof(ObjectCell));
  arena_init(&e->heap.properties, sizeof(PropertyCell));
  e->run.global = make_object(e);
  if (e->run.global != VALUE_UNDEFINED) {
    register_globals(e, e->run.global);
    for (const ModuleRegistration& reg : e->host.modules)
      if (reg) reg(e, e->run.global);
  }
  // An engine whose globals are incomplete runs nothing: execute reports why.
  if (e->run.global == VALUE_UNDEFINED || e->error.code != NO_ERROR || !e->stacks.scopes.push(e, e->run.global)) {
    if (e->error.code == NO_ERROR) replace_error(e, OUT_OF_MEMORY, "Out of memory!");
    e->run.setup_failed = true;
  }
  e->run.this_value = VALUE_UNDEFINED;
  return e;
}

void destroy_engine(Engine* e) {
  if (!e) return;
  if (e->host.debug) e->host.debug->on_engine_end(e);
  for (const CodePart& part : e->code.parts) std::free(part.bytes);
  // Cells own nothing outside their arena, so releasing the chunks is the whole sweep.
  arena_release(e, &e->heap.objects);
  arena_release(e, &e->heap.properties);
  drop_all_name_indexes(e);
  delete e;
}

namespace {

// Runs `work`; memory the C++ library could not get ends it like any other
// out-of-memory run, with the engine's stacks as they were.
template <class Work>
int guarded(Engine* e, Work work) {
  PodStack<Value>* stacks[] = {&e->stacks.data, &e->stacks.calls, &e->stacks.args, &e->stacks.scopes, &e->stacks.loops};
  std::uint32_t saved[std::size(stacks)];
  for (std::size_t i = 0; i < std::size(stacks); ++i) saved[i] = stacks[i]->size();
  const std::uint32_t saved_depth = e->run.depth;
  try {
    return work();
  } catch (const std::bad_alloc&) {
    for (std::size_t i = 0; i < std::size(stacks); ++i) stacks[i]->truncate(saved[i]);
    e->run.depth = saved_depth;
    return replace_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
}

}  // namespace

int compile_part(Engine* e, const char* file_name, const char* text, std::size_t length, std::uint32_t* start) {
  if (e->run.setup_failed) return e->error.code;
  *start = e->code.length;
  return guarded(e, [&] { return compile_script(e, file_name, text, length); });
}

int run_part(Engine* e, std::uint32_t start, Value* out) {
  if (out) *out = VALUE_UNDEFINED;
  if (e->run.setup_failed) return e->error.code;
  return guarded(e, [&] {
    Value result = VALUE_UNDEFINED;
    int rc = run_interpreter(e, start, &result);
    if (out) *out = result;
    return rc;
  });
}

int execute(Engine* e, const char* file_name, const char* text, std::size_t length, Value* out) {
  if (out) *out = VALUE_UNDEFINED;
  std::uint32_t start = 0;
  if (int rc = compile_part(e, file_name, text, length, &start)) return rc;
  return run_part(e, start, out);
}

void* engine_host_context(Engine* e) { return e->host.context; }
const EngineHost& engine_host(Engine* e) { return e->host; }

void engine_log(Engine* e, const char* text, std::size_t length) {
  if (e->host.log) e->host.log(text, length);
}

void set_module_context(Engine* e, const void* key, void* context) {
  for (auto& [k, c] : e->foreign.module_contexts)
    if (k == key) {
      c = context;
      return;
    }
  e->foreign.module_contexts.emplace_back(key, context);
}

void* module_context(Engine* e, const void* key) {
  for (const auto& [k, c] : e->foreign.module_contexts)
    if (k == key) return c;
  return nullptr;
}

int run_script(const EngineHost& host, const char* text, std::size_t length, const char* file_name) {
  EngineOwner owner(create_engine(host));
  Engine* e = owner.get();
  int rc = execute(e, file_name, text, length);
  if (rc != 0) {
    // At most 127 characters of error text and trace reach the log.
    char report[128];
    std::size_t used = 0;
    for (const char* part : {error_text(e), stack_trace(e)}) {
      std::size_t n = std::strlen(part);
      if (n > sizeof report - 1 - used) n = sizeof report - 1 - used;
      std::memcpy(report + used, part, n);
      used += n;
    }
    report[used] = '\0';
    engine_log(e, "SCRIPT: error: ", 15);
    engine_log(e, report, used);
    engine_log(e, "\r\n", 2);
  }
  return rc;
}

}  // namespace corvane
