// The option table of corvane-run and its parsers.
#include "cli/options.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>

#include "cli/io_options.h"
#include "cli/test_command.h"
#include "engine/disassembler.h"
#include "runtime/version.h"
#include "runtime/box_timer.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

// Bounds are inclusive, and out is left untouched when the text is not a number or falls outside
// them.
bool parse_int(const QString& v, int lo, int hi, int* out) {
  bool ok = false;
  int n = v.toInt(&ok);
  if (!ok || n < lo || n > hi) return false;
  *out = n;
  return true;
}

// A count option: --leds N and friends.
CliOption count_option(const char* name, const char* help, int lo, int hi, int DeviceConfig::*field) {
  // Captures the bounds and the member pointer by value and writes straight into that field of
  // o.config; "--leds 0" fails because lo is 1.
  return {name, "N", help, [=](RunOptions& o, const QString& v, QString* error) {
            if (parse_int(v, lo, hi, &(o.config.*field))) return true;
            *error = QStringLiteral("%1 takes a number from %2 to %3").arg(name).arg(lo).arg(hi);
            return false;
          }};
}

// "@500ms", "@2s", "@1.5s" or "" (0) after a panel action; -1 when malformed
// or past the longest wait.
std::int64_t parse_time(const QString& t) {
  // An empty time means at once; "@500ms" and "@500" give 500, "@2s" gives 2000 and "@1.5s" gives
  // 1500, while "@1.5ms" truncates to 1.
  if (t.isEmpty()) return 0;
  static const QRegularExpression re(QStringLiteral("^@(\\d+(?:\\.\\d+)?)(ms|s)?$"));
  auto m = re.match(t);
  if (!m.hasMatch()) return -1;
  double n = m.captured(1).toDouble();
  if (m.captured(2) == QStringLiteral("s")) n *= 1000;
  // The limit is compared in double before the cast, so a huge number gives -1 instead of
  // overflowing the integer.
  return n > static_cast<double>(MAX_BOX_WAIT_MS) ? -1 : static_cast<std::int64_t>(n);
}

bool toggle_option(RunOptions& o, const QString& v, QString* error) {
  // IN<k>[@time]
  static const QRegularExpression re(QStringLiteral("^IN(\\d)(@.*)?$"), QRegularExpression::CaseInsensitiveOption);
  auto m = re.match(v);
  // A value that does not match gives at -1, which takes the error path below.
  const std::int64_t at = m.hasMatch() ? parse_time(m.captured(2)) : -1;
  int k = m.hasMatch() ? m.captured(1).toInt() : 0;
  // The upper bound here is the most inputs any box may have; the bound for this box is checked
  // later, once the configuration is final.
  if (at < 0 || k < 1 || k > DeviceConfig::MAX_INPUTS) {
    *error = QStringLiteral("--toggle takes INk[@TIME], for example IN1@500ms");
    return false;
  }
  o.device_checks.push_back([k](const DeviceConfig& cfg, QString* error) {
    if (k <= cfg.inputs) return true;
    *error = QStringLiteral("--toggle IN%1: the box has %2 input(s); --inputs sets how many").arg(k).arg(cfg.inputs);
    return false;
  });
  // The core counts inputs from 0, so IN1 toggles index 0.
  o.actions.push_back({at, [k](WorkbenchCore& core) { core.toggle_input(k - 1); }});
  return true;
}

bool set_adc_option(RunOptions& o, const QString& v, QString* error) {
  // K=VALUE[@time]; K is 0..4 (0 is DC) or DC / ADCk
  static const QRegularExpression re(QStringLiteral("^(DC|ADC\\d|\\d)=([^@]*)(@.*)?$"),
                                     QRegularExpression::CaseInsensitiveOption);
  auto m = re.match(v);
  const std::int64_t at = m.hasMatch() ? parse_time(m.captured(3)) : -1;
  // "DC" gives 0, "ADC3" and "3" give 3 from their last character; an unmatched value leaves the
  // key empty, but at is already -1 and refuses it.
  QString key = m.captured(1).toUpper();
  int k = key == QStringLiteral("DC") ? 0 : key.right(1).toInt();
  if (at < 0 || k >= DeviceConfig::MAX_ANALOG) {
    *error = QStringLiteral("--set-adc takes K=VALUE[@TIME], for example 1=3.3@0ms");
    return false;
  }
  // VALUE is not checked here; the core gets the text as typed.
  QString text = m.captured(2);
  o.device_checks.push_back([k, key](const DeviceConfig& cfg, QString* error) {
    // DC counts as index 0 here, so even setting the supply needs --adc of at least 1.
    if (k < cfg.analog) return true;
    QStringList names;
    // The error names the analog boxes this configuration does have, or says it has none.
    for (int i = 0; i < cfg.analog; ++i) names << QString::fromStdString(DeviceConfig::analog_label(i));
    *error = QStringLiteral("--set-adc %1: the box has %2; --adc sets how many")
                 .arg(key, names.isEmpty() ? QStringLiteral("no analog inputs") : names.join(QStringLiteral(", ")));
    return false;
  });
  o.actions.push_back({at, [k, text](WorkbenchCore& core) { core.set_analog_text(k, text); }});
  return true;
}

bool disassemble_option(RunOptions& o, const QString& path, QString* error) {
  // The whole command runs after parsing; the listing is given only the file's last path component
  // as its name.
  o.instead = [path] {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "corvane-run: cannot read %s\n", qPrintable(path));
      return 66;
    }
    QByteArray text = f.readAll();
    std::string err;
    std::string listing = disassemble_script(qPrintable(path.section('/', -1)), text.constData(),
                                             static_cast<std::size_t>(text.size()), &err);
    // Failure is an empty listing with a message; an empty listing without one prints nothing and
    // exits 0.
    if (listing.empty() && !err.empty()) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
  };
  return true;
}

// Repeated options append, so --expect-text given twice waits for both texts.
bool add_text(QStringList& list, const char* name, const QString& text, QString* error) {
  if (text.isEmpty()) {
    *error = QStringLiteral("%1 wants a text").arg(QLatin1String(name));
    return false;
  }
  list.append(text);
  return true;
}

bool set_once(QString& field, const char* name, const QString& value, QString* error) {
  // An empty value and a second use of the same option are both refused with the same message.
  if (value.isEmpty() || !field.isEmpty()) {
    *error = QStringLiteral("%1 takes one file").arg(QLatin1String(name));
    return false;
  }
  field = value;
  return true;
}

}  // namespace

const std::vector<CliOption>& cli_options() {
  // Built once, on first call, by an immediately called lambda; as a static it keeps the entries
  // that find_cli_option returns pointers to alive for the whole process.
  static const std::vector<CliOption> table = [] {
    std::vector<CliOption> t = {
      {"--sn", "TEXT", "serial number of the box (default QX07000001)",
       [](RunOptions& o, const QString& v, QString*) {
         o.config.serial_number = v;
         return true;
       }},
      count_option("--leds", "LEDs, 1..5 (default 2)", 1, DeviceConfig::MAX_LEDS, &DeviceConfig::leds),
      count_option("--outputs", "outputs, 1..4 (default 1)", 1, DeviceConfig::MAX_OUTPUTS, &DeviceConfig::outputs),
      count_option("--inputs", "inputs, 1..4 (default 1)", 1, DeviceConfig::MAX_INPUTS, &DeviceConfig::inputs),
      count_option("--adc", "analog inputs, 0..5 (default 0)", 0, DeviceConfig::MAX_ANALOG, &DeviceConfig::analog),
      count_option("--uarts", "serial ports, 1..4 (default 2)", 1, DeviceConfig::MAX_UARTS, &DeviceConfig::uarts),
      {"--timeout", "SECONDS", "stop the run after this time (at most ten years), as the Stop button does",
       [](RunOptions& o, const QString& v, QString* error) {
         bool ok = false;
         double s = v.toDouble(&ok);
         // Zero and negative times are refused; the upper bound is the longest box wait, which the
         // message gives as 315360000 seconds.
         if (ok && s > 0 && s * 1000 <= static_cast<double>(MAX_BOX_WAIT_MS)) {
           o.timeout_seconds = s;
           return true;
         }
         *error = QStringLiteral("--timeout takes a number of seconds, at most ten years (315360000)");
         return false;
       }},
      {"--clock", "real|virtual",
       "box time: real (default), or virtual: it moves only as the script runs and jumps to the next due "
       "thing when the script waits, so a day passes in seconds, the same way every run; refused with a real "
       "port or peer attached",
       [](RunOptions& o, const QString& v, QString* error) {
         if (v != QLatin1String("real") && v != QLatin1String("virtual")) {
           *error = QStringLiteral("--clock takes real or virtual");
           return false;
         }
         // Any value other than "real" or "virtual" was refused above, so this is true only for
         // "virtual".
         o.virtual_time = v == QLatin1String("virtual");
         return true;
       }},
      {"--seed", "N", "start Math.random and the world's randomness from N (default 1)",
       [](RunOptions& o, const QString& v, QString* error) {
         bool ok = false;
         const qulonglong n = v.toULongLong(&ok);
         // Only values that fit 32 bits are accepted; "4294967296" is refused.
         if (ok && n <= 0xffffffffull) {
           o.seed = static_cast<std::uint32_t>(n);
           return true;
         }
         *error = QStringLiteral("--seed takes a number from 0 to 4294967295");
         return false;
       }},
      {"--toggle", "INk[@TIME]", "click input k at TIME after the start (500ms, 2s; default 0)", toggle_option},
      {"--set-adc", "K=VALUE[@TIME]", "type VALUE into analog box K (0 or DC is the supply) at TIME", set_adc_option},
      {"--disassemble", "FILE", "print the compiled instructions of FILE and exit", disassemble_option},
      {"--expect-text", "TEXT", "succeed (exit 0) and stop the script once every such TEXT has appeared in the log",
       [](RunOptions& o, const QString& v, QString* error) { return add_text(o.expect_texts, "--expect-text", v, error); }},
      {"--fail-text", "TEXT", "fail (exit 10) as soon as TEXT appears in the log",
       [](RunOptions& o, const QString& v, QString* error) { return add_text(o.fail_texts, "--fail-text", v, error); }},
      {"--timeout-exit-code", "N", "exit status when --timeout passes before the expectations are met (default 42)",
       [](RunOptions& o, const QString& v, QString* error) {
         // Kept to 0..255, the range an exit status can carry.
         if (parse_int(v, 0, 255, &o.timeout_exit_code)) return true;
         *error = QStringLiteral("--timeout-exit-code takes a number from 0 to 255");
         return false;
       }},
      {"--scenario", "FILE", "drive the run by a YAML scenario (steps, box, script, timeout); see README",
       [](RunOptions& o, const QString& v, QString* error) { return set_once(o.scenario, "--scenario", v, error); }},
      {"--world", "FILE", "give the box the devices, peers and input signals of the world file FILE (see the manual's \"The box's world\")",
       [](RunOptions& o, const QString& v, QString* error) { return set_once(o.world, "--world", v, error); }},
      {"--trace", "FILE", "write what the box saw and did to FILE, one JSON object per line",
       [](RunOptions& o, const QString& v, QString* error) { return set_once(o.trace, "--trace", v, error); }},
      {"--coverage", "FILE", "add the run's line and function coverage to the lcov tracefile FILE",
       [](RunOptions& o, const QString& v, QString* error) { return set_once(o.coverage, "--coverage", v, error); }},
      {"--profile", "FILE", "write where the script spent its instructions to FILE as folded stacks",
       [](RunOptions& o, const QString& v, QString* error) { return set_once(o.profile, "--profile", v, error); }},
      {"--profile-lines", nullptr, "print the ten lines that ran the most instructions to standard error at the end",
       [](RunOptions& o, const QString&, QString*) {
         o.profile_lines = true;
         return true;
       }},
      {"--dap", nullptr, "be a debug adapter (Debug Adapter Protocol) on standard input and output",
       [](RunOptions& o, const QString&, QString*) {
         o.dap = true;
         return true;
       }},
      {"--lsp", nullptr, "be a language server (Language Server Protocol) for box scripts on standard input and output",
       [](RunOptions& o, const QString&, QString*) {
         o.lsp = true;
         return true;
       }},
      {"--version", nullptr, "print the version and exit",
       [](RunOptions& o, const QString&, QString*) {
         o.instead = [] {
           std::printf("corvane-run %s\n", CORVANE_VERSION);
           return 0;
         };
         return true;
       }},
    };
    // The I/O options come after these, so --help lists them last, and on a duplicate name
    // find_cli_option returns the earlier entry.
    for (CliOption& o : io_cli_options()) t.push_back(std::move(o));
    return t;
  }();
  return table;
}

bool parse_command_line(const QStringList& args, RunOptions* out, QString* error) {
  // Starts at 1 to skip the program's own name.
  for (int i = 1; i < args.size(); ++i) {
    QString a = args[i];
    // Anything not starting with "--" is taken as the script, and "--" makes the next argument the
    // script even if it looks like an option; later arguments are parsed as options again.
    if (!a.startsWith(QStringLiteral("--")) || a == QStringLiteral("--")) {
      // A "--" at the very end leaves no script and ends the loop.
      if (a == QStringLiteral("--")) ++i;
      if (i >= args.size()) break;
      if (!out->script.isEmpty()) {
        *error = QStringLiteral("only one script file");
        return false;
      }
      out->script = args[i];
      continue;
    }
    QString value;
    bool has_value = false;
    int eq = a.indexOf('=');
    // Splits at the first '=' only, so "--uart=1=pty" gives the name "--uart" and the value
    // "1=pty".
    if (eq > 0) {
      value = a.mid(eq + 1);
      a = a.left(eq);
      has_value = true;
    }
    const CliOption* opt = find_cli_option(a);
    if (!opt) {
      *error = QStringLiteral("unknown option %1").arg(a);
      return false;
    }
    if (opt->argument && !has_value) {
      if (i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs %2").arg(a, QLatin1String(opt->argument));
        return false;
      }
      // The next argument is taken whatever it looks like, so "--storage --leds" sets the storage
      // folder to "--leds".
      value = args[++i];
    } else if (!opt->argument && has_value) {
      *error = QStringLiteral("%1 takes no value").arg(a);
      return false;
    }
    if (!opt->apply(*out, value, error)) return false;
    // Records each accepted option name as written, once per use, including repeats.
    out->given.append(a);
  }
  // A scenario may name its script.
  if (out->script.isEmpty() && !out->instead && out->scenario.isEmpty() && !out->dap && !out->lsp) {
    *error = QStringLiteral("no script file given");
    return false;
  }
  return true;
}

const CliOption* find_cli_option(const QString& name) {
  // Exact, case-sensitive match on the option's name, searched in table order.
  for (const CliOption& c : cli_options())
    if (name == QLatin1String(c.name)) return &c;
  return nullptr;
}

bool check_device_options(const RunOptions& options, QString* error) {
  // Stops at the first failing check, which leaves its message in error.
  for (const auto& check : options.device_checks)
    if (!check(options.config, error)) return false;
  return true;
}

namespace {
// Shared by --help and the man page.
const char* const RUNNER_SYNOPSIS =
    "usage: corvane-run [options] SCRIPT\n"
    "       corvane-run [options] --scenario FILE.yaml [SCRIPT]\n"
    "       corvane-run test [-j N] [--junit FILE] [--shard K/N] [options] PATH...\n";
const char* const RUNNER_DESCRIPTION =
    "Runs a box script without a window. The debug log goes to standard output\n"
    "exactly as the log shows it; every panel change goes to standard error as\n"
    "one line \"panel LABEL LEVEL\" (LABEL is POWER, DATA, LEDk, OUTk or INk).\n";
const char* const RUNNER_EXIT_STATUS =
    "Exit status: the script's error code (0 when it ran to its end), 64 for a\n"
    "bad command line or scenario, 66 for a script that cannot be read, 73 for\n"
    "a file the run could not write whole (--trace, --coverage, --profile,\n"
    "--pack, --junit, standard output).\n"
    "With --expect-text, --fail-text or --scenario: 0 when every expectation\n"
    "was met, 10 when one failed (one line on standard error says what was\n"
    "expected and what was seen), 42 when the timeout came first.\n"
    "With --lsp: 0 after the editor's shutdown and exit, 1 when the input ends\n"
    "without them or is not the protocol.\n";
const char* const RUNNER_TEST_COMMAND =
    "\"test\" runs every *.yaml scenario under the PATHs, each in its own process\n"
    "(-j N at once, default one per core), and prints PASS/FAIL lines and\n"
    "\"N passed, N failed\"; --junit FILE writes a JUnit XML report; --shard K/N\n"
    "runs share K of N, so N machines split a suite. Other options are passed on\n"
    "to each scenario's run.\n";
}  // namespace

std::string usage_text() {
  // Synopsis, description, exit status and the test command's text come first, then one row per
  // option and per test option.
  std::string s = std::string(RUNNER_SYNOPSIS) + RUNNER_DESCRIPTION + RUNNER_EXIT_STATUS + RUNNER_TEST_COMMAND +
                  "\noptions:\n";
  auto row = [&s](const char* name, const char* argument, const char* help) {
    std::string head = std::string("  ") + name + (argument ? std::string(" ") + argument : std::string());
    // The name and argument fill a 26-column head; "  --sn TEXT" is padded with spaces to 26,
    // while a longer head puts its help on the next line under column 26.
    if (head.size() < 26) head.resize(26, ' ');
    else head += "\n" + std::string(26, ' ');
    s += head + help + "\n";
  };
  for (const CliOption& c : cli_options()) row(c.name, c.argument, c.help);
  s += "\ntest options:\n";
  for (const TestOption& t : test_options()) row(t.name, t.argument, t.help);
  return s;
}

ManPage man_page() {
  ManPage page;
  page.program = "corvane-run";
  page.summary = "run a Corvane box script without a window";
  page.synopsis =
      "[options] SCRIPT | [options] --scenario FILE.yaml [SCRIPT] | test [-j N] [--junit FILE] [--shard K/N] [options] PATH...";
  page.description = std::string(RUNNER_DESCRIPTION) + "\n" + RUNNER_TEST_COMMAND +
                     "\nThe script writer's manual is in /usr/share/doc/corvane/manual/ and inside the workbench "
                     "(corvane, key F1).";
  // --help is not in the table because main handles it before parsing, so it is added here by
  // hand.
  page.options.push_back({"--help", "", "print the options and exit"});
  for (const CliOption& c : cli_options()) page.options.push_back({c.name, c.argument ? c.argument : "", c.help});
  // Test options are marked "(test)" so they stay apart from the runner's own options in one list.
  for (const TestOption& t : test_options())
    page.options.push_back({t.name, t.argument, std::string("(test) ") + t.help});
  // The exit status gets its own section instead of joining the description as it does in
  // usage_text.
  page.sections.push_back({"exit status", RUNNER_EXIT_STATUS});
  page.sections.push_back(storage_man_section());
  page.sections.push_back({"see also", "corvane(1)"});
  return page;
}

}  // namespace corvane
