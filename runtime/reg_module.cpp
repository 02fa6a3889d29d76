// Reg: the 64-byte register area that keeps its content between runs.
#include <cstdint>

#include "engine/bytes.h"
#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

// Position and type from arguments `at` and `at + 1`; the area's bytes at
// that position, or nullptr after an error.
std::uint8_t* reg_slot(Engine* e, int at, int* type) {
  int pos = get_int_arg(e, at, 0);
  *type = get_choice_arg(e, at + 1, number_type_names, NUM_1B);
  if (*type < 0) return nullptr;
  auto& area = run_context(e)->core->reg_area();
  if (pos < 0 || static_cast<std::int64_t>(pos) + number_type_width(*type) > WorkbenchCore::REG_SIZE) {
    set_error(e, BAD_ARGUMENTS, "invalid pos(%d of %d).", pos, WorkbenchCore::REG_SIZE);
    return nullptr;
  }
  return area.data() + pos;
}

void reg_size(Engine* e) { set_return(e, make_number(WorkbenchCore::REG_SIZE)); }

void reg_geti(Engine* e) {
  int type;
  std::uint8_t* p = reg_slot(e, 0, &type);
  if (!p) return;
  set_return(e, make_number(read_number(p, type)));
}

void reg_seti(Engine* e) {
  Value v;
  if (!check_arg(e, 0, "value", TYPE_NUMBER, &v)) return;
  int type;
  std::uint8_t* p = reg_slot(e, 1, &type);
  if (!p) return;
  write_number(p, get_double(v), type);
  set_return(e, make_boolean(1));
}

}  // namespace

void register_reg(Engine* e, Value global) {
  Value m = make_module_object(e, {{"size", reg_size}, {"geti", reg_geti}, {"seti", reg_seti}});
  set_property(e, global, "Reg", m);
}

}  // namespace corvane
