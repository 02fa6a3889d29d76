// What an editor may offer after a name: the globals and module members of
// the box's engine, each with the manual's forms and text for it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.h"

namespace corvane {

struct CatalogEntry {
  enum Kind { MODULE, FUNCTION, CONSTANT, VALUE } kind = VALUE;
  std::string name;                     // "UART.open"
  std::vector<std::string> signatures;  // the manual's forms; for a constant "UART.ODD = 2"
  std::string doc;                      // Markdown from the manual, "" when it has none
  std::string page;                     // the manual's page
};

class BoxCatalog {
 public:
  // Reads the members of the engine's global object, two module levels deep
  // below each global, and joins the manual's entries to them.
  explicit BoxCatalog(Engine* e);
  const CatalogEntry* find(std::string_view name) const;
  // The direct members of a module ("" for the globals).
  std::vector<const CatalogEntry*> members(std::string_view owner) const;

 private:
  void read_members(Engine* e, Value object, const std::string& prefix, int depth);
  std::map<std::string, CatalogEntry, std::less<>> entries_;
};

}  // namespace corvane
