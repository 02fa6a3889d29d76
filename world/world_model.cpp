/*
 * Gives models a default that refuses scenario changes, and routes trace lines to the run's
 * observer.
 */
#include "world/world_model.h"

#include <yaml-cpp/yaml.h>

#include "runtime/run_observer.h"

namespace corvane {

WorldModel::Change WorldModel::parse_change(const YAML::Node& change, std::string* error) const {
  *error = "line " + std::to_string(change.Mark().line + 1) + ": " + name_ + " has no state a scenario can change";
  return {};
}

void WorldModel::tell(const std::string& what) const {
  // With no run observer the line is dropped.
  if (RunObserver* o = run_observer()) o->world(name_, what);
}

}  // namespace corvane
