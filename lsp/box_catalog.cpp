/*
 * Indexes the box engine's globals and module members by dotted name, then merges the manual's
 * forms and text into entries that already exist; manual names the engine lacks are dropped. The
 * map is ordered, so members lists a module's children as one contiguous run of keys.
 */
#include "lsp/box_catalog.h"

#include <algorithm>

#include "engine/debug_inspect.h"
#include "lsp/manual_entries.h"

namespace corvane {

BoxCatalog::BoxCatalog(Engine* e) {
  read_members(e, global_object(e), "", 0);
  for (const ManualEntry& m : manual_entries()) {
    auto it = entries_.find(m.name);
    if (it == entries_.end()) continue;  // not a name of the box (an instance's method, a generic form)
    CatalogEntry& c = it->second;
    // Forms are added only to functions, and a form already present is not repeated.
    if (c.kind == CatalogEntry::FUNCTION &&
        std::find(c.signatures.begin(), c.signatures.end(), m.signature) == c.signatures.end())
      c.signatures.push_back(m.signature);
    std::string text = m.text;
    if (!text.empty() && c.doc.find(text) == std::string::npos) {
      c.doc += (c.doc.empty() ? "" : "\n\n---\n\n") + text;
      if (c.page.empty()) c.page = m.page;
    }
  }
}

void BoxCatalog::read_members(Engine* e, Value object, const std::string& prefix, int depth) {
  for (const auto& [name, value] : object_members(e, object)) {
    CatalogEntry c;
    c.name = prefix + name;
    if (is_function(value) || is_foreign(value)) {  // module functions are host functions
      c.kind = CatalogEntry::FUNCTION;
    } else if (is_number(value)) {
      c.kind = CatalogEntry::CONSTANT;
      c.signatures.push_back(c.name + " = " + display_value(e, value));
    } else if (is_object(value) && !is_array(value) && depth < 3) {
      c.kind = CatalogEntry::MODULE;
      // `global` holds the global object itself.
      if (!(depth == 0 && name == "global")) read_members(e, value, c.name + ".", depth + 1);
    }
    // Children are inserted before their module's own entry; emplace keeps the first entry for a
    // name.
    entries_.emplace(c.name, std::move(c));
  }
}

const CatalogEntry* BoxCatalog::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<const CatalogEntry*> BoxCatalog::members(std::string_view owner) const {
  std::vector<const CatalogEntry*> out;
  std::string prefix = owner.empty() ? std::string() : std::string(owner) + ".";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end(); ++it) {
    const std::string& n = it->first;
    if (n.compare(0, prefix.size(), prefix) != 0) break;
    // Only direct members: for owner "UART" this keeps "UART.open" but skips "UART.x.y"; owner ""
    // keeps every undotted name.
    if (n.find('.', prefix.size()) == std::string::npos) out.push_back(&it->second);
  }
  return out;
}

}  // namespace corvane
