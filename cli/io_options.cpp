/*
 * Builds corvane-run's input and output options as CliOption entries whose handlers act in three
 * ways. --storage and --key-word change their setting while the line is being parsed.
 * --list-ports, --pack and --check-code put a command in RunOptions::instead that takes the place
 * of the run. --uart records a check against the box configuration and a setup step that acts on
 * the WorkbenchCore. Each handler reports a bad value by filling error and returning false, and
 * every virtual port a setup step makes goes into one function-local static list.
 */
#include "cli/io_options.h"

#include <QFileInfo>

#include <cstdio>
#include <memory>

#include "cli/user_notice.h"
#include "runtime/file_module.h"
#include "runtime/script_loader.h"
#include "runtime/serial_bridge.h"
#include "runtime/virtual_port.h"
#include "runtime/whole_file.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

// Virtual ports stay until the process ends: a terminal attached to one
// must not lose it between runs.
std::vector<std::unique_ptr<VirtualPort>>& virtual_ports() {
  static std::vector<std::unique_ptr<VirtualPort>> ports;
  return ports;
}

// K is the text before the first '=' and must parse as 1..MAX_UARTS. A missing '=' or a leading
// '=' leaves eq at or below 0, so ok stays false and the value is refused; "2=pty" gives k 2 and
// path "pty".
bool apply_uart(RunOptions& out, const QString& value, QString* error) {
  const qsizetype eq = value.indexOf(QLatin1Char('='));
  bool ok = false;
  const int k = eq > 0 ? value.left(eq).toInt(&ok) : 0;
  if (!ok || k < 1 || k > DeviceConfig::MAX_UARTS) {
    *error = QStringLiteral("--uart wants K=PATH or K=pty with K from 1 to %1").arg(DeviceConfig::MAX_UARTS);
    return false;
  }
  // Deferred to a check against the final configuration, so a --uarts given later on the line
  // still counts.
  out.device_checks.push_back([k](const DeviceConfig& cfg, QString* error) {
    if (k <= cfg.uarts) return true;
    *error = QStringLiteral("--uart %1: the box has %2 serial port(s); --uarts sets how many").arg(k).arg(cfg.uarts);
    return false;
  });
  // The virtual port is made once the whole line has been accepted.
  out.setup.push_back([k, path = value.mid(eq + 1)](WorkbenchCore& core, QString* error) mutable {
    if (path == QLatin1String("pty")) {
      auto vp = VirtualPort::create(error);
      if (!vp) return false;
      path = vp->bridge_path();
      notify_user("UART" + std::to_string(k) + ": attach to " + vp->user_path().toStdString() + "\n");
      // The static list takes ownership, so the port outlives this lambda and every later run.
      virtual_ports().push_back(std::move(vp));
    }
    QStringList names = core.serial_choices();
    while (names.size() < k) names.append(QString());
    names[k - 1] = path;
    core.set_serial_choices(names);
    return true;
  });
  return true;
}

// One tab-separated line per host port: name, device path, "usb" or "-", friendly name; the status
// is 0 whatever the list holds.
int list_ports() {
  for (const SerInfo& p : list_host_ports())
    std::printf("%s\t%s\t%s\t%s\n", p.port_name.toLocal8Bit().constData(), p.device_path.toLocal8Bit().constData(),
                p.usb ? "usb" : "-", p.friendly_name.toLocal8Bit().constData());
  return 0;
}

}  // namespace

std::vector<CliOption> io_cli_options() {
  return {
      {"--uart", "K=PATH", "bridge UART K to a host serial port; K=pty makes a virtual port and prints its other end",
       apply_uart},
      {"--list-ports", nullptr, "list the host's serial ports and exit",
       [](RunOptions& out, const QString&, QString*) {
         out.instead = list_ports;
         return true;
       }},
      {"--storage", "DIR", "keep the box's files (INNER, FLASH) in DIR",
       [](RunOptions&, const QString& dir, QString* error) {
         if (dir.isEmpty()) {
           *error = QStringLiteral("--storage wants a folder");
           return false;
         }
         // Takes effect at parse time rather than through setup, so it applies whatever else the
         // line asks for.
         set_storage_folder(dir);
         return true;
       }},
      {"--key-word", "WORD", "the word behind the key of encrypted scripts",
       [](RunOptions&, const QString& word, QString* error) {
         if (word.isEmpty()) {
           *error = QStringLiteral("--key-word wants a word");
           return false;
         }
         set_key_word(word.toStdString());
         return true;
       }},
      {"--pack", "IN", "write the script IN as an encrypted script to the file given as SCRIPT and exit",
       [](RunOptions& out, const QString& in, QString*) {
         // The output is the script argument, which may come later on the line.
         RunOptions* opts = &out;
         // The command reads opts->script only when it runs, after the whole line has been parsed,
         // so RunOptions must still exist at that point.
         out.instead = [opts, in] {
           // Packing in place would leave neither the text nor a readable container.
           const QString source = QFileInfo(in).canonicalFilePath();
           if (!source.isEmpty() && source == QFileInfo(opts->script).canonicalFilePath()) {
             std::fprintf(stderr, "corvane-run: --pack would overwrite its source %s; name another output file\n",
                          in.toLocal8Bit().constData());
             return 64;
           }
           // A script bigger than this is no script the box could hold.
           constexpr qint64 MAX_PACKED_SOURCE_BYTES = qint64{16} << 20;
           QByteArray text;
           QString why;
           // 64, 66 and 73 here have the same values as EXIT_USAGE, EXIT_NO_INPUT and
           // EXIT_CANNOT_WRITE.
           if (!read_whole_file(in, MAX_PACKED_SOURCE_BYTES, &text, &why)) {
             std::fprintf(stderr, "corvane-run: %s\n", why.toLocal8Bit().constData());
             return 66;
           }
           // key_word() is read when the command runs, so a --key-word anywhere on the line
           // applies to the packing.
           const std::vector<std::uint8_t> packed = pack_container(text.constData(), static_cast<std::size_t>(text.size()), key_word());
           // Checked only after reading, so an unreadable IN reports 66 before a missing output
           // reports 64.
           if (opts->script.isEmpty()) {
             std::fprintf(stderr, "corvane-run: --pack wants the output file as SCRIPT\n");
             return 64;
           }
           if (!write_whole_file(opts->script, std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()), &why)) {
             std::fprintf(stderr, "corvane-run: %s\n", why.toLocal8Bit().constData());
             return 73;
           }
           return 0;
         };
         return true;
       }},
      {"--check-code", "FILE", "print the check code of a script as the window shows it and exit",
       [](RunOptions& out, const QString& file, QString*) {
         out.instead = [file] {
           const QString text = inspect_script(file, key_word());
           // An empty result from inspect_script is taken as an unreadable file.
           if (text.isEmpty()) {
             std::fprintf(stderr, "cannot read %s\n", file.toLocal8Bit().constData());
             return 66;
           }
           std::printf("%s\n", text.toUtf8().constData());
           return 0;
         };
         return true;
       }},
  };
}

}  // namespace corvane
