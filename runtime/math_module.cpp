// Math: the usual functions and the box's own random generator.
#include <cmath>

#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

// The generator restarts from the run's seed (1 unless the run was given
// one) in every run, so a script sees the same sequence each time.
struct RandomState : RunState {
  // The generator's state, set from the seed on the first random call of a run, which also sets
  // seeded.
  std::uint32_t s = 0;
  bool seeded = false;
};

// Every argument a function needs must be a number; otherwise the result is NaN.
template <class F>
void unary(Engine* e, F f) {
  Value x = get_arg(e, 0);
  set_return(e, is_number(x) ? make_number(f(get_double(x))) : make_number(NAN));
}

template <class F>
void binary(Engine* e, F f) {
  Value a = get_arg(e, 0), b = get_arg(e, 1);
  set_return(e, is_number(a) && is_number(b) ? make_number(f(get_double(a), get_double(b))) : make_number(NAN));
}

void math_abs(Engine* e) { unary(e, [](double x) { return std::fabs(x); }); }
void math_ceil(Engine* e) { unary(e, [](double x) { return std::ceil(x); }); }
void math_floor(Engine* e) { unary(e, [](double x) { return std::floor(x); }); }
// std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
void math_round(Engine* e) { unary(e, [](double x) { return std::round(x); }); }
void math_sin(Engine* e) { unary(e, [](double x) { return std::sin(x); }); }
void math_cos(Engine* e) { unary(e, [](double x) { return std::cos(x); }); }
void math_tan(Engine* e) { unary(e, [](double x) { return std::tan(x); }); }
// Arguments outside [-1, 1] give NaN before the library is called; sqrt does the same for
// negatives.
void math_asin(Engine* e) { unary(e, [](double x) { return x < -1 || x > 1 ? NAN : std::asin(x); }); }
void math_acos(Engine* e) { unary(e, [](double x) { return x < -1 || x > 1 ? NAN : std::acos(x); }); }
void math_atan(Engine* e) { unary(e, [](double x) { return std::atan(x); }); }
void math_atan2(Engine* e) { binary(e, [](double y, double x) { return std::atan2(y, x); }); }
void math_pow(Engine* e) { binary(e, [](double x, double y) { return std::pow(x, y); }); }
void math_sqrt(Engine* e) { unary(e, [](double x) { return x < 0 ? NAN : std::sqrt(x); }); }
void math_exp(Engine* e) { unary(e, [](double x) { return std::exp(x); }); }
void math_log(Engine* e) { unary(e, [](double x) { return std::log(x); }); }

void math_random(Engine* e) {
  RunContext* ctx = run_context(e);
  RandomState& r = ctx->state<RandomState>();
  if (!r.seeded) {
    // A run context without a core falls back to seed 1.
    r.s = ctx->core ? ctx->core->random_seed() : 1;
    r.seeded = true;
  }
  // Unsigned arithmetic wraps modulo 2^32, so the high bits of the product are simply dropped.
  r.s = r.s * 214013u + 2531011u;
  // Bits 16 to 30 of the state give 0..32767, divided by 32767, so both 0 and 1 can come out. From
  // seed 1: s = 214013 + 2531011 = 2745024, shifted right by 16 gives 41, and the result is
  // 41/32767, about 0.00125.
  set_return(e, make_number(static_cast<double>((r.s >> 16) & 0x7fff) / 32767.0));
}

}  // namespace

// random is the only function here that keeps state between calls.
void register_math(Engine* e, Value global) {
  Value m = make_module_object(e,
                               {{"abs", math_abs}, {"ceil", math_ceil}, {"floor", math_floor}, {"round", math_round},
                                {"random", math_random}, {"sin", math_sin}, {"cos", math_cos}, {"tan", math_tan},
                                {"asin", math_asin}, {"acos", math_acos}, {"atan", math_atan}, {"atan2", math_atan2},
                                {"pow", math_pow}, {"sqrt", math_sqrt}, {"exp", math_exp}, {"log", math_log}});
  set_property(e, global, "Math", m);
}

}  // namespace corvane
