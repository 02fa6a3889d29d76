/*
 * Writes WindowSettings to QSettings keys and reads them back, load filling defaults for missing
 * keys and clamping the numeric ranges. The language is stored as a short text key. The per-script
 * port and world maps follow recent_scripts: remember_script and load both drop map entries whose
 * script is not in the list.
 */
#include "shell/window_settings.h"

#include <QSettings>

#include <algorithm>

namespace {

QString language_key(Language l) {
  switch (l) {
    case Language::CHINESE: return QStringLiteral("zh");
    case Language::ENGLISH: return QStringLiteral("en");
    case Language::AUTOMATIC: break;
  }
  // AUTOMATIC, and any value not matched above, is stored as "auto".
  return QStringLiteral("auto");
}

// An unknown or missing key loads as AUTOMATIC.
Language language_of(const QString& key) {
  if (key == QLatin1String("zh")) return Language::CHINESE;
  if (key == QLatin1String("en")) return Language::ENGLISH;
  return Language::AUTOMATIC;
}

}  // namespace

void WindowSettings::remember_script(const QString& path) {
  // Removing first keeps the path in the list once: remembering a in [b, a, c] gives [a, b, c].
  recent_scripts.removeAll(path);
  recent_scripts.prepend(path);
  while (recent_scripts.size() > MAX_RECENT) recent_scripts.removeLast();
  // erase returns the next entry, so the loop advances by hand only past kept ones; this drops the
  // ports of scripts that fell off the list.
  for (auto it = script_ports.begin(); it != script_ports.end();)
    it = recent_scripts.contains(it.key()) ? std::next(it) : script_ports.erase(it);
  for (auto it = script_worlds.begin(); it != script_worlds.end();)
    it = recent_scripts.contains(it.key()) ? std::next(it) : script_worlds.erase(it);
}

WindowSettings WindowSettings::load(QSettings& store) {
  WindowSettings s;
  // A stored count outside the range clamps, e.g. 500 loads as 1000.
  s.log_lines = std::clamp(store.value(QStringLiteral("log/lines"), DEFAULT_LOG_LINES).toInt(), MIN_LOG_LINES,
                           MAX_LOG_LINES);
  s.word_wrap = store.value(QStringLiteral("log/wordWrap"), false).toBool();
  s.utf8_view = store.value(QStringLiteral("log/utf8"), false).toBool();
  s.monospace = store.value(QStringLiteral("log/monospace"), false).toBool();
  s.timestamps = store.value(QStringLiteral("log/timestamps"), false).toBool();
  s.clear_on_run = store.value(QStringLiteral("log/clearOnRun"), false).toBool();
  s.log_file = store.value(QStringLiteral("log/file")).toString();
  s.editor_command = store.value(QStringLiteral("editor/command")).toString();
  s.language = language_of(store.value(QStringLiteral("language")).toString());
  s.rerun_on_save = store.value(QStringLiteral("run/rerunOnSave"), false).toBool();
  // A longer stored list is cut to its first MAX_RECENT entries.
  s.recent_scripts = store.value(QStringLiteral("run/recent")).toStringList().mid(0, MAX_RECENT);
  s.momentary_inputs = store.value(QStringLiteral("panel/momentaryInputs"), 0).toInt();
  s.dap_port = std::clamp(store.value(QStringLiteral("debug/dapPort"), 0).toInt(), 0, 65535);
  // -1 is real time; any stored value outside -1..100 clamps to the nearer end.
  s.virtual_speed = std::clamp(store.value(QStringLiteral("run/virtualSpeed"), -1).toInt(), -1, 100);
  const QVariantMap ports = store.value(QStringLiteral("run/ports")).toMap();
  // Runs after recent_scripts is loaded, so only ports of listed scripts are taken.
  for (auto it = ports.begin(); it != ports.end(); ++it)
    if (s.recent_scripts.contains(it.key())) s.script_ports.insert(it.key(), it.value().toStringList());
  const QVariantMap worlds = store.value(QStringLiteral("run/worlds")).toMap();
  for (auto it = worlds.begin(); it != worlds.end(); ++it)
    if (s.recent_scripts.contains(it.key())) s.script_worlds.insert(it.key(), it.value().toString());
  return s;
}

void WindowSettings::save(QSettings& store) const {
  store.setValue(QStringLiteral("log/lines"), log_lines);
  store.setValue(QStringLiteral("log/wordWrap"), word_wrap);
  store.setValue(QStringLiteral("log/utf8"), utf8_view);
  store.setValue(QStringLiteral("log/monospace"), monospace);
  store.setValue(QStringLiteral("log/timestamps"), timestamps);
  store.setValue(QStringLiteral("log/clearOnRun"), clear_on_run);
  store.setValue(QStringLiteral("log/file"), log_file);
  store.setValue(QStringLiteral("editor/command"), editor_command);
  store.setValue(QStringLiteral("language"), language_key(language));
  store.setValue(QStringLiteral("run/rerunOnSave"), rerun_on_save);
  store.setValue(QStringLiteral("run/recent"), recent_scripts);
  store.setValue(QStringLiteral("panel/momentaryInputs"), momentary_inputs);
  store.setValue(QStringLiteral("debug/dapPort"), dap_port);
  store.setValue(QStringLiteral("run/virtualSpeed"), virtual_speed);
  // The maps are rebuilt as QVariantMap, the map form QSettings stores; each QStringList or
  // QString becomes a QVariant value.
  QVariantMap ports;
  for (auto it = script_ports.begin(); it != script_ports.end(); ++it) ports.insert(it.key(), it.value());
  store.setValue(QStringLiteral("run/ports"), ports);
  QVariantMap worlds;
  for (auto it = script_worlds.begin(); it != script_worlds.end(); ++it) worlds.insert(it.key(), it.value());
  store.setValue(QStringLiteral("run/worlds"), worlds);
}
