// Property lists: lookup, insertion at the head, deletion, the "__p"
// prototype chain and for-in. Arrays keep an element index beside their
// list (array_index.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {

namespace {


bool object_like(Value v) { return value_tag(v) == TAG_OBJECT || value_tag(v) == TAG_ARRAY; }


// Links a new property at the head of the list. The name must be a string.
Stored insert_property(Engine* e, Value object, Value name, const char* text, std::size_t length, Value v) {
  PropertyCell* cell = alloc_property_cell(e);
  if (!cell) return Stored::failed;
  ObjectCell* o = object_cell(object);
  cell->name = name;
  cell->value = v;
  link_property(e, o, cell);
  if (value_tag(object) == TAG_ARRAY) array_index_insert(e, o, text, length, cell);
  return Stored::yes;
}

// Name bytes of short strings are stored inline so that they compare as one word.
Value normalize_name(Engine* e, Value name) {
  std::uint16_t tag = value_tag(name);
  if (tag == TAG_STR_SHORT || tag == TAG_STR_FIVE) return name;
  std::size_t n = 0;
  const char* s = get_string(e, &name, &n);
  if (n <= 5) return inline_string(s, n);
  return name;
}

}  // namespace

PropertyCell* find_in_list(Engine* e, ObjectCell* o, const char* name, std::size_t length) {
  if (length <= 5) return find_word_cell(e, o, inline_string(name, length));
  // Comparing texts cell by cell costs more than asking for the index.
  if (existing_name_index(e, o)) return indexed_find(e, o, name, length);
  int steps = NAME_INDEX_WALK;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    if (--steps == 0) return indexed_find(e, o, name, length);
    std::uint16_t tag = value_tag(p->name);
    if (tag == TAG_STR_SHORT || tag == TAG_STR_FIVE) continue;
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    if (n == length && s && std::memcmp(s, name, length) == 0) return p;
  }
  return nullptr;
}

// ---- lookup -----------------------------------------------------------------

PropertyCell* find_property(Engine* e, Value object, const char* name, std::size_t length) {
  if (!object_like(object)) return nullptr;
  ObjectCell* o = object_cell(object);
  if (value_tag(object) == TAG_ARRAY) {
    bool answered;
    PropertyCell* cell = find_element(e, o, name, length, &answered);
    if (answered) return cell;
  }
  return find_in_list(e, o, name, length);
}

PropertyCell* find_property_by_key(Engine* e, Value object, Value key) {
  if (!object_like(object)) return nullptr;
  KeyText k;
  if (!to_key_string(e, &key, &k)) return nullptr;
  return find_property(e, object, k.data, k.length);
}

Value get_property(Engine* e, Value object, std::string_view name) {
  PropertyCell* p = find_property(e, object, name.data(), name.size());
  return p ? p->value : VALUE_UNDEFINED;
}

Value get_property_value(Engine* e, Value object, Value key) {
  PropertyCell* p = find_property_by_key(e, object, key);
  return p ? p->value : VALUE_UNDEFINED;
}

namespace {

// "__p", the prototype link's name, as the inline word it is stored under.
constexpr Value PROTO_WORD = make_tagged(TAG_STR_SHORT, 3 | ('_' << 8) | ('_' << 16) | (std::uint64_t{'p'} << 24));

// A name of up to five bytes along a chain of plain objects, by one word
// compare per cell, as method calls on objects made by Object.create look
// them up. False when an array is met: its elements are found by number, so
// the general lookup takes over.
bool get_word_with_prototype(Engine* e, Value object, Value word, Value* out) {
  *out = VALUE_UNDEFINED;
  Value tortoise = object;
  std::uint64_t power = 1, steps = 0;
  while (value_tag(object) == TAG_OBJECT) {
    ObjectCell* o = object_cell(object);
    if (PropertyCell* p = find_word_cell(e, o, word)) {
      *out = p->value;
      return true;
    }
    PropertyCell* proto = find_word_cell(e, o, PROTO_WORD);
    if (!proto) return true;
    object = proto->value;
    if (object == tortoise) return true;
    if (++steps == power) {
      tortoise = object;
      power *= 2;
      steps = 0;
    }
  }
  return value_tag(object) != TAG_ARRAY;
}

}  // namespace

Value get_with_prototype(Engine* e, Value object, Value key) {
  if (value_tag(key) == TAG_STR_SHORT || value_tag(key) == TAG_STR_FIVE) {
    Value v;
    if (get_word_with_prototype(e, object, key, &v)) return v;
  }
  KeyText k;
  if (!to_key_string(e, &key, &k)) return VALUE_UNDEFINED;
  // A cycle of "__p" links is detected (Brent's method) instead of followed forever.
  Value tortoise = object;
  std::uint64_t power = 1, steps = 0;
  while (object_like(object)) {
    if (PropertyCell* p = find_property(e, object, k.data, k.length)) return p->value;
    PropertyCell* proto = find_in_list(e, object_cell(object), "__p", 3);
    if (!proto) break;
    object = proto->value;
    if (object == tortoise) break;
    if (++steps == power) {
      tortoise = object;
      power *= 2;
      steps = 0;
    }
  }
  return VALUE_UNDEFINED;
}

// ---- modification -------------------------------------------------------------

Stored set_property(Engine* e, Value object, std::string_view name, Value v) {
  if (PropertyCell* p = find_property(e, object, name.data(), name.size())) {
    p->value = v;
    return Stored::yes;
  }
  if (!object_like(object)) return Stored::not_an_object;
  Value str = make_owned_string(e, name.data(), name.size());
  if (name.size() > 5 && value_tag(str) != TAG_STR_OWNED) return Stored::failed;
  std::size_t len = 0;
  const char* text = get_string(e, &str, &len);
  return insert_property(e, object, str, text, len, v);
}

Stored set_property_named(Engine* e, Value object, Value name, Value v) {
  if (value_tag(object) == TAG_OBJECT && (value_tag(name) == TAG_STR_SHORT || value_tag(name) == TAG_STR_FIVE)) {
    // A plain object's short name, as object literals and most stores use:
    // one word compare per cell, no text.
    if (PropertyCell* p = find_word_cell(e, object_cell(object), name)) {
      p->value = v;
      return Stored::yes;
    }
    return insert_property(e, object, name, nullptr, 0, v);
  }
  std::size_t n = 0;
  const char* text = get_string(e, &name, &n);
  if (n <= 5 && value_tag(name) != TAG_STR_SHORT && value_tag(name) != TAG_STR_FIVE) {
    name = normalize_name(e, name);
    text = get_string(e, &name, &n);
  }
  if (!object_like(object)) return Stored::not_an_object;
  // An empty object (a call's fresh scope taking its first parameter) has nothing to find.
  if (cell_first(object_cell(object))) {
    if (PropertyCell* p = find_property(e, object, text, n)) {
      p->value = v;
      return Stored::yes;
    }
  }
  if (value_tag(name) == TAG_STR_FOREIGN) {
    // A name outlives the call; host memory behind a foreign string need not.
    name = make_owned_string(e, text, n);
    if (value_tag(name) != TAG_STR_OWNED) return Stored::failed;
    text = get_string(e, &name, &n);
  }
  return insert_property(e, object, name, text, n, v);
}

Stored set_property_value(Engine* e, Value object, Value key, Value v) {
  if (is_string(key)) return set_property_named(e, object, key, v);
  std::uint64_t index;
  if (value_tag(object) == TAG_ARRAY && element_number(key, &index)) return array_set(e, object, index, v);
  KeyText k;
  if (!to_key_string(e, &key, &k)) return Stored::failed;
  return set_property(e, object, {k.data, k.length}, v);
}

int delete_property(Engine* e, Value object, std::string_view name) {
  if (!object_like(object)) return -1;
  ObjectCell* o = object_cell(object);
  PropertyCell* target = find_property(e, object, name.data(), name.size());
  if (!target) return -1;
  names_after_removal(e, object, target);
  PropertyCell* prev = nullptr;
  for (PropertyCell* p = cell_first(o); p; prev = p, p = cell_next(p)) {
    if (p != target) continue;
    // The cell keeps its next link, so a for-in standing on it goes on.
    if (prev)
      prev->next = (prev->next & CELL_BITS) | (p->next & ~CELL_BITS);
    else
      o->first = (o->first & CELL_BITS) | (p->next & ~CELL_BITS);
    if (e->indexes.name_filter & name_index_bit(o)) name_index_remove(e, o, p);
    if (value_tag(object) == TAG_ARRAY) array_index_remove(e, o, name.data(), name.size());
    return 0;
  }
  return -1;
}

// ---- batch removal ------------------------------------------------------------

namespace {

// Takes a cell out of the name caches and the name index and marks it;
// returns its name. Marked before the array index hears of it, so a length
// recount that walks the list no longer counts this cell.
Value mark_detached(Engine* e, Value object, PropertyCell* cell) {
  names_after_removal(e, object, cell);
  ObjectCell* o = object_cell(object);
  if (e->indexes.name_filter & name_index_bit(o)) name_index_remove(e, o, cell);
  Value name = cell->name;
  cell->name = VALUE_UNDEFINED;
  return name;
}

}  // namespace

void detach_property(Engine* e, Value object, PropertyCell* cell) {
  Value name = mark_detached(e, object, cell);
  if (value_tag(object) == TAG_ARRAY) {
    std::size_t n = 0;
    const char* s = get_string(e, &name, &n);
    if (s) array_index_remove(e, object_cell(object), s, n);
  }
}

void detach_element(Engine* e, Value arr, PropertyCell* cell, std::uint64_t index) {
  mark_detached(e, arr, cell);
  array_index_remove_element(e, object_cell(arr), index);
}

void unlink_detached(Engine*, Value object) {
  ObjectCell* o = object_cell(object);
  std::uintptr_t* link = &o->first;
  while (PropertyCell* p = reinterpret_cast<PropertyCell*>(*link & ~CELL_BITS)) {
    if (p->name == VALUE_UNDEFINED)
      *link = (*link & CELL_BITS) | (p->next & ~CELL_BITS);
    else
      link = &p->next;
  }
}

// ---- for-in ----------------------------------------------------------------------

Value next_property(Engine* e, Value object, Value* iter) {
  PropertyCell* next;
  ObjectCell* holder = nullptr;
  if (value_tag(*iter) == TAG_OBJECT) {
    holder = object_cell(*iter);
    PropertyCell* current = cell_first(holder);
    next = current ? cell_next(current) : nullptr;
  } else {
    next = object_like(object) ? cell_first(object_cell(object)) : nullptr;
  }
  if (!next) {
    *iter = VALUE_UNDEFINED;
    return VALUE_UNDEFINED;
  }
  if (!holder) {
    // The iterator is a hidden object whose list starts at the current
    // cell: marking it keeps that cell and the rest of the walk alive.
    holder = alloc_object_cell(e);
    if (!holder) {
      *iter = VALUE_UNDEFINED;
      return VALUE_UNDEFINED;
    }
    *iter = make_tagged(TAG_OBJECT, reinterpret_cast<std::uintptr_t>(holder));
  }
  holder->first = reinterpret_cast<std::uintptr_t>(next);
  return next->name;
}

}  // namespace corvane
