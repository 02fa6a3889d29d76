/*
 * Reads a world file into model prototypes and listing entries, then serves runs and scenario
 * steps from them. load and parse turn any fault into a single "FILE:LINE: what" message and
 * return null. read fills devices_, peers_, inputs_ and the Entry lists in file order. begin_run
 * gives each run a fresh ledger and a LiveWorld. mutex_ guards live_ and ledger_, which apply and
 * counter use from other threads.
 */
#include "world/world.h"

#include <QFileInfo>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "world/live_world.h"
#include "world/world_kinds.h"
#include "world/world_yaml.h"

namespace corvane {
namespace {

using namespace world_yaml;

// Default names: devices count per kind from 1 (modbus1, modbus2); the
// first peer of a kind is its stem alone, later ones count on (broker, broker2).
std::string default_name(const char* stem, int nth, bool device) {
  // Example: stem "modbus" for a device with nth 1 gives "modbus1". Stem "broker" for a peer gives
  // "broker" when nth is 1 and "broker2" when nth is 2.
  return device || nth > 1 ? stem + std::to_string(nth) : stem;
}

}  // namespace

World::~World() = default;

std::shared_ptr<World> World::load(const std::string& path, std::string* error) {
  // The file is opened in binary so its bytes reach the YAML parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the world file";
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str(), path, error);
}

std::shared_ptr<World> World::parse(const std::string& text, const std::string& file, std::string* error) {
  // The constructor is private, so make_shared cannot reach it and new is used instead.
  std::shared_ptr<World> w(new World);
  w->file_ = file;
  try {
    w->read(YAML::Load(text));
  } catch (const Fault& f) {
    *error = file + ":" + std::to_string(f.line) + ": " + f.what;
    return nullptr;
  } catch (const YAML::Exception& e) {
    *error = file + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    return nullptr;
  }
  return w;
}

void World::read(const YAML::Node& root) {
  // An empty file gives a null root: no models, and the network keeps its default of closed.
  if (root.IsNull()) return;  // an empty world: closed, nothing in it
  std::set<std::string> names;
  std::map<std::string, int> nth;
  auto name_model = [&](WorldModel& m, const YAML::Node& at, std::string given, const char* stem, bool device) {
    // The counter for a stem advances only for entries without a given name. A given name that
    // equals a default name is still caught by the names set.
    if (given.empty()) given = default_name(stem, ++nth[stem], device);
    if (!names.insert(given).second) fail(at, "the name \"" + given + "\" is taken twice");
    m.set_name(given);
  };
  // The world file's directory is handed to each input signal as it is read.
  const std::string dir = QFileInfo(QString::fromStdString(file_)).absolutePath().toStdString();

  for_each_key(root, "world", {"devices", "peers", "inputs", "network"}, [&](const std::string& key, const YAML::Node& v) {
    if (key == "network") {
      const std::string n = text(v, "network");
      if (n != "real" && n != "closed") fail(v, "network wants real or closed");
      real_network_ = n == "real";
    } else if (key == "inputs") {
      for_each_key(v, "inputs", {}, [&](const std::string& label, const YAML::Node& x) {
        for (const InputSignal& s : inputs_)
          if (s.label == label) fail(x, label + " is given twice");
        inputs_.push_back(InputSignal::read(label, x, dir));
      });
    } else if (key == "devices" || key == "peers") {
      if (!v.IsSequence()) fail(v, key + " wants a list");
      for (const YAML::Node& entry : v) {
        if (!entry.IsMap()) fail(entry, key + ": each entry wants a mapping");
        const bool device = key == "devices";
        int uart = 0;
        std::string name;
        YAML::Node kind_key, config;
        bool have_kind = false;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
          // A key that is not a scalar makes as<std::string> throw a YAML exception, which parse
          // reports with its line.
          const std::string k = it->first.as<std::string>();
          // uart is special only for devices. On a peer, the same key is taken as the kind and
          // fails there as an unknown kind.
          if (device && k == "uart") uart = static_cast<int>(integer(it->second, "uart", 1, 4));
          else if (k == "name") name = text(it->second, "name");
          else if (have_kind) fail(it->first, "one kind per entry: \"" + kind_key.as<std::string>() + "\" and \"" + k + "\"");
          else {
            kind_key = it->first;
            config = it->second;
            have_kind = true;
          }
        }
        if (!have_kind) fail(entry, key + ": the entry names no kind");
        const std::string kind = kind_key.as<std::string>();
        std::string known;
        if (device) {
          // integer() only accepts 1..4, so a uart of 0 means the key was never given.
          if (uart == 0) fail(entry, "a device wants uart: 1..4");
          for (auto& [u, d] : devices_)
            if (u == uart) fail(entry, "UART" + std::to_string(uart) + " has a device already");
          const DeviceKind* found = nullptr;
          for (const DeviceKind& dk : device_kinds()) {
            if (kind == dk.key) found = &dk;
            known += (known.empty() ? "" : ", ") + std::string(dk.key);
          }
          if (!found) fail(kind_key, "unknown device kind \"" + kind + "\" (known: " + known + ")");
          // A kind written with no settings gets an empty mapping, so its reader sees a mapping
          // instead of null.
          auto model = found->read(config.IsNull() ? YAML::Node(YAML::NodeType::Map) : config);
          name_model(*model, entry, name, found->stem, true);
          device_entries_.push_back({model->name(), kind, uart, {}, 0});
          devices_.emplace_back(uart, std::move(model));
        } else {
          const PeerKind* found = nullptr;
          for (const PeerKind& pk : peer_kinds()) {
            if (kind == pk.key) found = &pk;
            known += (known.empty() ? "" : ", ") + std::string(pk.key);
          }
          if (!found) fail(kind_key, "unknown peer kind \"" + kind + "\" (known: " + known + ")");
          auto model = found->read(config);
          // host and port are set by the kind's reader, so they can only be checked after it has
          // run.
          if (model->host.empty() || model->port == 0) fail(config, kind + " wants host: and port:");
          // One host:port may be declared once per protocol, so a TCP peer and a UDP peer can
          // share it.
          for (const auto& p : peers_)
            if (p->host == model->host && p->port == model->port && p->udp() == model->udp())
              fail(config, model->host + ":" + std::to_string(model->port) + " is declared twice");
          name_model(*model, entry, name, found->stem, false);
          peer_entries_.push_back({model->name(), kind, 0, model->host, model->port});
          peers_.push_back(std::move(model));
        }
      }
    }
  });
}

// Both lists are returned as copies.
std::vector<World::Entry> World::devices() const { return device_entries_; }
std::vector<World::Entry> World::peers() const { return peer_entries_; }

const World::Entry* World::device_on(int uart) const {
  for (const Entry& e : device_entries_)
    if (e.uart == uart) return &e;
  return nullptr;
}

std::unique_ptr<WorldRun> World::begin_run(RunContext& ctx) {
  auto ledger = std::make_shared<WorldLedger>();
  {
    // The lock is needed because counter reads ledger_ from other threads.
    std::lock_guard lock(mutex_);
    ledger_ = ledger;
  }
  // Null is passed as the clock when no factory is set.
  return std::make_unique<LiveWorld>(*this, ctx, make_clock_ ? make_clock_() : nullptr, ledger);
}

bool World::has_model(const std::string& name) const {
  for (const Entry& e : device_entries_)
    if (e.name == name) return true;
  for (const Entry& e : peer_entries_)
    if (e.name == name) return true;
  return false;
}

WorldModel::Change World::parse_change(const std::string& name, const YAML::Node& change, std::string* error) const {
  // Devices are searched before peers. read keeps names unique across both, so at most one model
  // matches.
  for (const auto& [uart, d] : devices_)
    if (d->name() == name) return d->parse_change(change, error);
  for (const auto& p : peers_)
    if (p->name() == name) return p->parse_change(change, error);
  *error = "the world has no device or peer named \"" + name + "\"";
  return {};
}

bool World::apply(const std::string& name, WorldModel::Change change) {
  std::lock_guard lock(mutex_);
  // This returns false when no run has the world live; otherwise it returns what post_change
  // returns.
  return live_ && live_->post_change(name, std::move(change));
}

std::int64_t World::counter(const std::string& name, const std::string& key) const {
  std::shared_ptr<WorldLedger> ledger;
  {
    std::lock_guard lock(mutex_);
    // The shared_ptr is copied under the lock and read outside it. begin_run is the only shown
    // code that replaces ledger_, so the last run's ledger stays readable after that run ends.
    ledger = ledger_;
  }
  return ledger->get(name, key);
}

}  // namespace corvane
