// The embedding interface: everything a host, a built-in function or a device
// module uses to talk to the script engine. One Engine belongs to the thread
// that created it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/value.h"

namespace corvane {

struct Engine;
class DebugHook;

// A host function callable from scripts. It finds its arguments through
// get_arg/get_this. Its result is undefined unless it calls set_return, once,
// after its last argument read (set_return drops the arguments). It reports
// failures with set_error; a std::bad_alloc it throws becomes the engine's
// out-of-memory error.
using NativeFunction = void (*)(Engine*);

enum ErrorCode : int {
  NO_ERROR = 0,
  SYNTAX_ERROR = 1,
  REFERENCE_ERROR = 2,
  TYPE_ERROR = 3,
  OUT_OF_MEMORY = 4,
  INTERNAL_ERROR = 5,
  NOT_IMPLEMENTED = 6,
  FILE_OPEN_ERROR = 7,
  BAD_ARGUMENTS = 8,
  USER_CANCELED = 9,
};

// Registers one module on the global object (the registration convention).
using ModuleRegistration = std::function<void(Engine*, Value global)>;

// What the host hands to create_engine.
struct EngineHost {
  // Receives print output and the runner's error report. Empty: discarded.
  std::function<void(const char* text, std::size_t length)> log;
  // Device modules, registered after the engine's own globals, in this order.
  std::vector<ModuleRegistration> modules;
  // Opaque per-run context for module functions (engine_host_context).
  void* context = nullptr;
  // Set by another thread to stop the run with USER_CANCELED "User canceled".
  const std::atomic<bool>* cancel = nullptr;
  // Upper bound of pool and arena memory; beyond it allocation fails with
  // OUT_OF_MEMORY "Out of memory!" instead of ending the process.
  std::size_t memory_cap = std::size_t{512} << 20;
  // Nesting of script calls beyond which a call fails with a script error.
  int max_call_depth = 10000;
  // Debugger, coverage or profiler called by the run loop (debug_hook.h);
  // null for ordinary runs. Owned by the host; outlives the engine.
  DebugHook* debug = nullptr;
};

// ---- runner and lifecycle ---------------------------------------------------

// The whole run: create, execute, report an error to the log, destroy.
int run_script(const EngineHost& host, const char* text, std::size_t length, const char* file_name);
Engine* create_engine(const EngineHost& host);
void destroy_engine(Engine* e);
// Owns an engine and destroys it when it goes.
struct EngineDeleter {
  void operator()(Engine* e) const { destroy_engine(e); }
};
using EngineOwner = std::unique_ptr<Engine, EngineDeleter>;
// Compiles the text into a new code part and runs it; the value of the last
// expression statement goes to *out when given.
int execute(Engine* e, const char* file_name, const char* text, std::size_t length, Value* out = nullptr);
// The two halves of execute, for code run again and again (a debugger's
// breakpoint condition): code parts are never removed, so compiling once keeps
// memory flat. *start receives where run_part begins the new part.
int compile_part(Engine* e, const char* file_name, const char* text, std::size_t length, std::uint32_t* start);
int run_part(Engine* e, std::uint32_t start, Value* out = nullptr);
void* engine_host_context(Engine* e);
const EngineHost& engine_host(Engine* e);
// Writes text to the host's log sink.
void engine_log(Engine* e, const char* text, std::size_t length);
// A module's own context in this engine, for its natives (which receive only
// the engine). The key is the address of an object private to the module; the
// context must outlive the engine. Null when never set.
void set_module_context(Engine* e, const void* key, void* context);
void* module_context(Engine* e, const void* key);

// ---- error state ------------------------------------------------------------

int set_error(Engine* e, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
int replace_error(Engine* e, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
const char* error_text(Engine* e);
int error_code(Engine* e);
const char* error_name(int code);
// The stack trace lines of the last failed run, or "" when there is none.
const char* stack_trace(Engine* e);

// ---- native-call API --------------------------------------------------------

int arg_count(Engine* e);
Value get_arg(Engine* e, int index);
Value get_this(Engine* e);
void set_return(Engine* e, Value v);

// ---- value makers and readers -----------------------------------------------

Value make_number(double d);
Value make_boolean(int b);
inline Value make_null() { return VALUE_NULL; }
inline Value make_undefined() { return VALUE_UNDEFINED; }
Value make_foreign(const void* p);
// The script value of a host function. Only such values can be called: any
// other foreign value (a data block, a pointer moved by arithmetic) is data.
Value native_value(Engine* e, NativeFunction f);
// A copy of the text.
Value make_string(Engine* e, std::string_view text);
// A string over host memory, not copied: the memory must outlive the engine.
Value make_foreign_string(Engine* e, std::string_view text);
// A copy of the data; with no pointer the bytes are zero.
Value make_bytes(Engine* e, const void* p, std::size_t length);
Value make_object(Engine* e);
Value make_array(Engine* e);

double get_double(Value v);
std::int32_t get_int(Value v);
std::uint32_t get_uint(Value v);
int get_boolean(Value v);
// Inline strings point into the value itself: keep *v where it is while the
// pointer is used. Not a string: nullptr and length 0.
const char* get_string(Engine* e, const Value* v, std::size_t* length);
const std::uint8_t* get_bytes(Engine* e, const Value* v, std::size_t* length);
// Writable view of an owned bytes value (nullptr for other values).
std::uint8_t* get_bytes_mutable(Engine* e, const Value* v, std::size_t* length);
void* get_foreign(Value v);

bool is_number(Value v);
bool is_boolean(Value v);
bool is_string(Value v);
bool is_bytes(Value v);
bool is_object(Value v);  // objects and arrays
bool is_array(Value v);
bool is_function(Value v);
bool is_foreign(Value v);
bool is_null(Value v);
bool is_undefined(Value v);
ValueType type_of(Value v);
const char* type_name(int type);

bool is_truthy(Engine* e, Value v);
bool values_equal(Engine* e, Value a, Value b);

// ---- property operations ----------------------------------------------------

// What storing a property did.
enum class Stored : std::uint8_t {
  yes,
  not_an_object,  // the target is no object or array: nothing stored, no error set
  failed,         // nothing stored; the engine's error says why (out of memory, a key that is no name)
};
Stored set_property(Engine* e, Value object, std::string_view name, Value v);
Value get_property(Engine* e, Value object, std::string_view name);
Stored set_property_value(Engine* e, Value object, Value key, Value v);
Value get_property_value(Engine* e, Value object, Value key);
int delete_property(Engine* e, Value object, std::string_view name);

// Host-held values that must survive (and be updated by) a collection.
// False (with OUT_OF_MEMORY set) when the root could not be registered; no
// collection runs until it is removed again, so the value stays valid.
bool add_root(Engine* e, Value* v);
void remove_root(Engine* e, Value* v);

// ---- calling script code ----------------------------------------------------

int call_function(Engine* e, Value* out, Value f, Value self, int argc, const Value* argv);

// ---- argument checkers (TYPE_ERROR messages of the box) -----------------------

bool check_arg(Engine* e, int index, const char* name, ValueType type, Value* out);
const char* get_data_arg(Engine* e, int index, std::size_t* length);
int get_choice_arg(Engine* e, int index, const char* const* names, int default_choice);
int get_int_arg(Engine* e, int index, int default_value);
const char* get_string_arg(Engine* e, int index, const char* default_text, std::size_t* length);

// ---- registration helpers ---------------------------------------------------

// Sets a NativeFunction as member `name` of `object`.
void set_method(Engine* e, Value object, const char* name, NativeFunction f);
void set_number(Engine* e, Value object, const char* name, double d);

// The members of a module object: native methods, then number constants.
struct ModuleMethod {
  const char* name;
  NativeFunction f;
};
struct ModuleNumber {
  const char* name;
  double value;
};
// A new object with the methods, then the numbers, as members in list order.
Value make_module_object(Engine* e, std::initializer_list<ModuleMethod> methods,
                         std::initializer_list<ModuleNumber> numbers = {});

}  // namespace corvane
