// The Bytes script type and the fixed-width number codec shared with the
// register area and the protocol toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

struct Engine;

// Number layouts by type index; the order is part of the script interface.
enum NumberType : int {
  NUM_1B = 0,
  NUM_2L,
  NUM_2B,
  NUM_4L,
  NUM_4B,
  NUM_FL,
  NUM_FB,
  NUM_DL,
  NUM_DB,
  NUM_I3412,
  NUM_I2143,
  NUM_F3412,
  NUM_F2143,
  NUM_D7856,
  NUM_D2143,
  NUM_TYPE_COUNT
};

// "1b", "2l", ... "d2143", then an empty entry (the form get_choice_arg takes).
extern const char* const number_type_names[NUM_TYPE_COUNT + 1];

// Index of a type code by exact comparison, or -1.
int find_number_type(const char* name, std::size_t length);
// Width in bytes of a type index; 0 for an unknown index.
int number_type_width(int type);

// Reads width(type) bytes at p; an unknown type reads 0.
double read_number(const void* p, int type);
// Writes width(type) bytes at p; integers are stored in two's complement.
void write_number(void* p, double value, int type);

constexpr int MAX_STRUCT_FIELDS = 20;
// Checks the struct format array in argument arg_index and fills, per field,
// its width and type index (-1 for a string field). Returns the total size,
// or 0 after reporting an error.
long parse_struct_format(Engine* e, int arg_index, int* sizes, int* types);

}  // namespace corvane
