#include "engine/names.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "engine/engine.h"
#include "engine/property.h"

namespace corvane {

// Hashes the length and the first and last eight bytes (overlapping for
// shorter texts): a fixed cost, as the filter only needs names to spread,
// not to differ in every byte.
std::uint32_t text_hash(const char* p, std::size_t n) {
  std::uint64_t head = 0, tail = 0;
  if (n >= 8) {
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
  } else {
    std::uint32_t a, b;  // n is 6 or 7 here
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    head = a;
    tail = b;
  }
  return mix_hash(head ^ std::rotl(tail, 29) ^ (std::uint64_t{n} << 56));
}

namespace {

Value hinted(Engine* e, const NameCaches::LiteralHint& hint) {
  NameCaches& names = e->run.names;
  const Value v = names.literals.data()[hint.slot];
  names.hashed_name = v;
  names.hashed_hash = hint.hash;
  return v;
}

}  // namespace

Value literal_string(Engine* e, std::uint32_t at, std::uint32_t next, const std::uint8_t* text, std::uint64_t n) {
  NameCaches& names = e->run.names;
  NameCaches::LiteralHint& hint = names.literal_hints[at % std::size(names.literal_hints)];
  if (hint.at == at) return hinted(e, hint);
  const std::string_view view(reinterpret_cast<const char*>(text), n);
  const std::uint32_t hash = text_hash(view.data(), view.size());
  auto it = names.literal_slots.find(at);
  if (it != names.literal_slots.end()) {
    hint = {at, it->second, next, hash};
    return hinted(e, hint);
  }
  auto same_text = names.literal_texts.find(std::string(view));
  if (same_text != names.literal_texts.end()) {
    names.literal_slots.emplace(at, same_text->second);
    hint = {at, same_text->second, next, hash};
    return hinted(e, hint);
  }
  Value s = make_string(e, view);
  if (value_tag(s) == TAG_STR_OWNED && names.literals.push(e, s)) {
    // The text first: should the map of offsets then fail, the next run of
    // this instruction still finds the one value for its text.
    const std::uint32_t slot = names.literals.size() - 1;
    names.literal_texts.emplace(view, slot);
    names.literal_slots.emplace(at, slot);
    if (view == "length") names.length_slot = slot;
  } else {
    names.literals_interned = false;
  }
  return s;
}

PropertyCell* find_global_long_slow(Engine* e, Value name) {
  NameCaches::GlobalHint& hint = e->run.names.global_hints[mix_hash(name) % std::size(e->run.names.global_hints)];
  std::size_t length = 0;
  const char* text = get_string(e, &name, &length);
  PropertyCell* cell = text ? find_property(e, e->run.global, text, length) : nullptr;
  if (cell) {
    // A global the host made (parseInt) has a name value of its own with the
    // same text: the cell takes this one, so the hint, checked by value,
    // holds from now on instead of every lookup coming here.
    cell->name = name;
    hint = {name, cell};
  }
  return cell;
}

void names_after_collection(Engine* e) {
  NameCaches& names = e->run.names;
  for (NameCaches::GlobalHint& hint : names.global_hints) hint = {};
  for (NameCaches::MethodHint& hint : names.string_methods) hint = {};
  names.hashed_name = VALUE_UNDEFINED;
}

void names_after_removal(Engine* e, Value object, PropertyCell* cell) {
  if (object != e->run.global) return;
  // A hint is filed under its cell's name value: only that entry can hold the cell.
  NameCaches::GlobalHint& hint = e->run.names.global_hints[mix_hash(cell->name) % std::size(e->run.names.global_hints)];
  if (hint.cell == cell) hint = {};
}

}  // namespace corvane
