// The window's own preferences: how the log looks and behaves, the editor a
// trace line opens, the language, the recent scripts and the debug port. Unlike the device
// configuration (which every start begins from its defaults), these are the
// user's and are kept between sessions.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QSettings;

enum class Language { AUTOMATIC, CHINESE, ENGLISH };

struct WindowSettings {
  static constexpr int DEFAULT_LOG_LINES = 100000;
  static constexpr int MIN_LOG_LINES = 1000, MAX_LOG_LINES = 10000000;
  static constexpr int MAX_RECENT = 10;

  int log_lines = DEFAULT_LOG_LINES;  // the log drops its oldest lines beyond this
  QString editor_command;             // e.g. "code -g {file}:{line}"; empty: the desktop's handler
  Language language = Language::AUTOMATIC;
  bool word_wrap = false;
  bool utf8_view = false;
  bool monospace = false;
  bool timestamps = false;
  bool clear_on_run = false;
  QString log_file;  // the log is also appended to this file; empty: none
  bool rerun_on_save = false;
  int momentary_inputs = 0;  // bit k: input k is high only while its button is held
  int dap_port = 0;  // the debug port editors attach to (127.0.0.1); 0: none
  // Box time of the runs: -1 real; else virtual at this many box seconds a
  // second (1, 10, 100), 0 as fast as the host goes.
  int virtual_speed = -1;
  QStringList recent_scripts;  // newest first
  // The host ports each recent script's UARTs were bridged to ("" for none).
  QMap<QString, QStringList> script_ports;
  // The world file each recent script ran with (absent: none).
  QMap<QString, QString> script_worlds;

  // Puts `path` at the head of the recent scripts, once, keeping MAX_RECENT
  // (and the port and world choices of those only).
  void remember_script(const QString& path);

  static WindowSettings load(QSettings& store);
  void save(QSettings& store) const;
};
