// Scenario files: YAML read with yaml-cpp, every key checked against the
// keys its place allows, so a typo stops the load instead of half a run.
#include "cli/scenario_file.h"

#include <QFileInfo>
#include <QDir>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

#include "runtime/box_timer.h"
#include "runtime/device_config.h"
#include "runtime/whole_file.h"
#include "world/strict_yaml.h"

namespace corvane {
namespace {

// Pairs a step kind with its YAML name; read_step and step_name both search STEPS, so a new step
// kind needs a row there.
struct StepInfo {
  StepKind kind;
  const char* name;
};

// Table order is also the order of the "known:" list that read_step prints for an unknown step.
constexpr StepInfo STEPS[] = {
    {StepKind::WAIT_LOG, "wait-log"},       {StepKind::EXPECT_LOG, "expect-log"},
    {StepKind::TOGGLE, "toggle"},           {StepKind::EXPECT_PANEL, "expect-panel"},
    {StepKind::WAIT_PANEL, "wait-panel"},   {StepKind::SET_ADC, "set-adc"},
    {StepKind::WRITE_UART, "write-uart"},   {StepKind::WAIT_UART, "wait-uart"},
    {StepKind::DELAY, "delay"},             {StepKind::STOP, "stop"},
    {StepKind::WAIT_END, "wait-end"},       {StepKind::EXPECT_WORLD, "expect-world"},
    {StepKind::WAIT_WORLD, "wait-world"},   {StepKind::SET_WORLD, "set-world"},
};

// The box keys and the options they stand for.
constexpr std::pair<const char*, const char*> BOX_KEYS[] = {
    {"sn", "--sn"}, {"leds", "--leds"}, {"outputs", "--outputs"},
    {"inputs", "--inputs"}, {"adc", "--adc"}, {"uarts", "--uarts"},
};

// A load error at a node is thrown, and caught once in load_scenario.
using strict_yaml::fail;
using strict_yaml::line_of;
using strict_yaml::for_each_key;
using strict_yaml::hex_bytes;

// Throws through fail when a mapping or list stands where a text belongs, so the load stops at
// that node's line.
std::string scalar(const YAML::Node& n, const char* what) {
  if (!n.IsScalar()) fail(n, std::string(what) + " wants a text");
  return n.Scalar();
}

// A non-scalar becomes an empty text and is refused with the same message. from_chars must consume
// the whole text: "12abc" stops at 'a' and is refused, and so do a leading '+', spaces and digits
// that overflow long. For port, with lo 1, "0" is refused.
long integer(const YAML::Node& n, const char* what, long lo, long hi) {
  const std::string s = n.IsScalar() ? n.Scalar() : std::string();
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
    fail(n, std::string(what) + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// parse_duration returns -1 for any text it refuses, and a non-scalar is mapped to -1 too; 0
// passes here, so callers that need a positive wait check it themselves.
std::int64_t duration(const YAML::Node& n, const char* what) {
  const std::int64_t ms = n.IsScalar() ? parse_duration(n.Scalar()) : -1;
  if (ms < 0) fail(n, std::string(what) + " wants a duration such as 500ms or 2s, at most ten years (315360000s)");
  return ms;
}

// regex_match needs the whole label to match, so "LED6", "in1" or "LED1 " are refused; whether the
// box really has that label is checked later by check_scenario_box.
bool panel_label_ok(const std::string& label) {
  static const std::regex re("POWER|DATA|LED[1-5]|OUT[1-4]|IN[1-4]");
  return std::regex_match(label, re);
}

// "text: ..." or "hex: ..." of the UART steps, plus their port.
void uart_step(Step& s, const YAML::Node& v, const char* name, bool waits) {
  // have_bytes makes text and hex exclusive; the timeout key is allowed only on wait-uart.
  bool have_port = false, have_bytes = false;
  const std::vector<const char*> keys = waits ? std::vector<const char*>{"port", "text", "hex", "timeout"}
                                               : std::vector<const char*>{"port", "text", "hex"};
  for_each_key(v, name, keys, [&](const std::string& key, const YAML::Node& val, const YAML::Node& k) {
    if (key == "port") {
      // The port is only range-checked against the most any box can have; the box's own UART count
      // is checked in check_scenario_box.
      s.port = static_cast<int>(integer(val, "port", 1, DeviceConfig::MAX_UARTS));
      have_port = true;
    } else if (key == "timeout") {
      s.timeout_ms = duration(val, "timeout");
    } else {
      if (have_bytes) fail(k, std::string(name) + " takes text or hex, not both");
      s.hex = key == "hex";
      s.bytes = s.hex ? hex_bytes(val, "hex") : scalar(val, "text");
      have_bytes = true;
    }
  });
  if (!have_port || !have_bytes) fail(v, std::string(name) + " wants port and text (or hex)");
  // Refuses text: "" as well as a hex that decodes to no bytes.
  if (s.bytes.empty()) fail(v, std::string(name) + " wants at least one byte");
}

void panel_step(Step& s, const YAML::Node& v, const char* name, bool waits) {
  // Keys are checked here, not by a list: timeout only on wait-panel, otherwise a panel label
  // whose level must be 0 or 1, so {LED1: 1, OUT2: 0} adds two entries in that order.
  for_each_key(v, name, {}, [&](const std::string& key, const YAML::Node& val, const YAML::Node& k) {
    if (waits && key == "timeout") {
      s.timeout_ms = duration(val, "timeout");
      return;
    }
    if (!panel_label_ok(key))
      fail(k, std::string(name) + ": unknown key \"" + key + "\" (POWER, DATA, LEDk, OUTk, INk" +
                  (waits ? ", timeout)" : ")"));
    s.panel.emplace_back(key, static_cast<int>(integer(val, key.c_str(), 0, 1)));
  });
  if (s.panel.empty()) fail(v, std::string(name) + " wants at least one label");
}

// "{device: modbus1, reads: \">= 3\"}" or "{peer: broker, received-on: T, count: \">= 1\"}":
// the model, then counters compared with numbers (a bare number means ==).
void world_step(Step& s, const YAML::Node& v, const char* name, bool waits) {
  // Keys are walked by hand because counter names are open; a non-scalar key becomes an empty name
  // and lands in rest.
  if (!v.IsMap()) fail(v, std::string(name) + " wants a mapping such as {device: modbus1, reads: \">= 3\"}");
  YAML::Node count;
  std::vector<std::pair<std::string, YAML::Node>> rest;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
    // device and peer both set world_model; when both are given, the one read later wins.
    if (key == "device" || key == "peer") s.world_model = scalar(it->second, key.c_str());
    else if (key == "timeout" && waits) s.timeout_ms = duration(it->second, "timeout");
    else if (key == "count") count = it->second;
    else rest.emplace_back(key, it->second);
  }
  if (s.world_model.empty()) fail(v, std::string(name) + " wants device: or peer: naming one of the world's");
  auto comparison = [&](const std::string& key, const YAML::Node& n) {
    // One to fifteen digits, so stoll cannot overflow, and a missing operator means ==: ">= 3"
    // gives >= 3, "2" gives == 2, and "-1" is refused.
    static const std::regex re("\\s*(>=|<=|==|>|<)?\\s*(\\d{1,15})\\s*");
    std::smatch m;
    const std::string t = scalar(n, key.c_str());
    if (!std::regex_match(t, m, re)) fail(n, std::string(name) + ": " + key + " wants a count such as \">= 3\" or 2");
    s.world_checks.push_back({key, m[1].matched ? m[1].str() : "==", std::stoll(m[2].str())});
  };
  // With count, exactly one other key is allowed and its value joins the counter name: {peer:
  // broker, received-on: T, count: ">= 1"} checks "received-on:T" >= 1.
  if (count.IsDefined() && !count.IsNull()) {
    if (rest.size() != 1) fail(v, std::string(name) + ": count goes with one key, such as received-on: TOPIC");
    comparison(rest[0].first + ":" + scalar(rest[0].second, rest[0].first.c_str()), count);
  } else {
    for (const auto& [key, n] : rest) comparison(key, n);
  }
  // A mapping holding only device: or peer: names no counter and is refused.
  if (s.world_checks.empty()) fail(v, std::string(name) + " wants a counter to check, such as reads: \">= 3\"");
}

// A step is either a bare scalar or a one-pair mapping; a bare "delay" gets past the shape check
// but is refused below as wanting a value.
Step read_step(const YAML::Node& item) {
  Step s;
  s.line = line_of(item);
  YAML::Node v;
  std::string name;
  if (item.IsScalar()) {
    name = item.Scalar();
  } else if (item.IsMap() && item.size() == 1) {
    name = item.begin()->first.Scalar();
    v = item.begin()->second;
  } else {
    fail(item, "a step is one \"kind: value\" pair or a bare stop / wait-end");
  }
  const StepInfo* info = nullptr;
  for (const StepInfo& i : STEPS)
    if (name == i.name) info = &i;
  if (!info) {
    std::string list;
    for (const StepInfo& i : STEPS) list += list.empty() ? i.name : std::string(", ") + i.name;
    fail(item, "unknown step \"" + name + "\" (known: " + list + ")");
  }
  s.kind = info->kind;
  // Both "stop" and "stop:" count as bare; only stop and wait-end may be bare.
  const bool bare = !v.IsDefined() || v.IsNull();
  if (bare && s.kind != StepKind::STOP && s.kind != StepKind::WAIT_END) fail(item, name + " wants a value");
  switch (s.kind) {
    case StepKind::WAIT_LOG:
    case StepKind::EXPECT_LOG: {
      const bool waits = s.kind == StepKind::WAIT_LOG;
      // A log step takes either a plain text ("wait-log: ready") or a mapping ("wait-log: {text:
      // ready, timeout: 5s}").
      if (v.IsScalar()) {
        s.text = v.Scalar();
      } else {
        const std::vector<const char*> keys = waits ? std::vector<const char*>{"text", "timeout"} : std::vector<const char*>{"text"};
        for_each_key(v, info->name, keys, [&](const std::string& key, const YAML::Node& val, const YAML::Node&) {
          if (key == "text") s.text = scalar(val, "text");
          else s.timeout_ms = duration(val, "timeout");
        });
      }
      // Also refuses a mapping that gives only timeout, since text then stays empty.
      if (s.text.empty()) fail(v, name + " wants a text");
      break;
    }
    case StepKind::TOGGLE: {
      static const std::regex re("IN([1-4])");
      std::smatch m;
      const std::string t = scalar(v, "toggle");
      if (!std::regex_match(t, m, re)) fail(v, "toggle wants an input such as IN1");
      // The matched digit character becomes the input number: "IN3" gives 3; whether the box has
      // that input is left to check_scenario_box.
      s.input = m[1].str()[0] - '0';
      break;
    }
    case StepKind::EXPECT_PANEL:
    case StepKind::WAIT_PANEL:
      panel_step(s, v, info->name, s.kind == StepKind::WAIT_PANEL);
      break;
    case StepKind::SET_ADC:
      for_each_key(v, info->name, {}, [&](const std::string& key, const YAML::Node& val, const YAML::Node& k) {
        static const std::regex re("DC|ADC([1-4])");
        std::smatch m;
        if (!std::regex_match(key, m, re)) fail(k, "set-adc: unknown key \"" + key + "\" (DC, ADC1..ADC4)");
        const QString text = QString::fromStdString(scalar(val, key.c_str()));
        bool ok = false;
        text.toDouble(&ok);
        if (!ok) fail(val, "set-adc: " + key + " wants a number");
        s.adc.emplace_back(key == "DC" ? 0 : m[1].str()[0] - '0', text);
      });
      if (s.adc.empty()) fail(v, "set-adc wants at least one box");
      break;
    case StepKind::WRITE_UART:
    case StepKind::WAIT_UART:
      uart_step(s, v, info->name, s.kind == StepKind::WAIT_UART);
      break;
    case StepKind::DELAY:
      // A delay may be 0ms; only a scenario's own timeout refuses zero.
      s.timeout_ms = duration(v, "delay");
      break;
    case StepKind::STOP:
      if (!bare) fail(v, "stop takes no value");
      break;
    case StepKind::EXPECT_WORLD:
    case StepKind::WAIT_WORLD:
      world_step(s, v, info->name, s.kind == StepKind::WAIT_WORLD);
      break;
    case StepKind::SET_WORLD: {
      // Only the model name is checked here; the whole mapping, device or peer key included, is
      // emitted back to YAML text and stored in world_change.
      if (!v.IsMap()) fail(v, "set-world wants a mapping such as {device: modbus1, holding: {0: 0}}");
      for (const char* k : {"device", "peer"})
        if (v[k]) s.world_model = scalar(v[k], k);
      if (s.world_model.empty()) fail(v, "set-world wants device: or peer: naming one of the world's");
      YAML::Emitter out;
      out << v;
      s.world_change = out.c_str();
      break;
    }
    case StepKind::WAIT_END:
      // A bare wait-end is allowed; when a code is given it must lie from 0 to 9.
      if (!bare)
        for_each_key(v, info->name, {"code", "timeout"}, [&](const std::string& key, const YAML::Node& val, const YAML::Node&) {
          if (key == "code") s.code = static_cast<int>(integer(val, "code", 0, 9));
          else s.timeout_ms = duration(val, "timeout");
        });
      break;
  }
  return s;
}

// The scenario's text split at its line ends, for checks that read the raw line.
std::vector<std::string_view> split_lines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.emplace_back(text.data() + start, end - start);
  lines.emplace_back(text.data() + start, text.size() - start);
  return lines;
}

// True when the quoted scalar opening at `column` of `line` closes on that line.
bool quote_closes(std::string_view line, std::size_t column) {
  // Inside double quotes a backslash skips the next character, so \" does not close; inside single
  // quotes '' is a quote, so 'it''s' closes only at its last quote.
  const char q = line[column];
  for (std::size_t i = column + 1; i < line.size(); ++i) {
    if (q == '"' && line[i] == '\\') {
      ++i;
    } else if (line[i] == q) {
      if (q == '\'' && i + 1 < line.size() && line[i + 1] == '\'') ++i;  // '' is a quote inside
      else return true;
    }
  }
  return false;
}

// YAML lets a quoted text run on over line ends, so a quote left open folds
// the steps after it into one text. A scenario's texts are one line each
// (\n writes a line end), and a quote that does not close on its line is refused.
// A collection is read once however many aliases name it (`seen` holds the
// places of those read), so aliases of aliases cannot make the walk explode.
void refuse_open_quotes(const YAML::Node& n, const std::vector<std::string_view>& lines, std::set<int>* seen) {
  // Only scalars tagged "!" are looked at, by the line and column of their start mark, which count
  // from 0 like the lines vector; marks outside the text are skipped rather than indexed.
  if (n.IsScalar() && n.Tag() == "!" && n.Mark().line >= 0 && static_cast<std::size_t>(n.Mark().line) < lines.size()) {
    const std::string_view line = lines[static_cast<std::size_t>(n.Mark().line)];
    const auto column = static_cast<std::size_t>(std::max(n.Mark().column, 0));
    if (column < line.size() && (line[column] == '"' || line[column] == '\'') && !quote_closes(line, column))
      fail(n, std::string("unterminated quote: a quoted text ends with its quote on the same line"));
  } else if ((n.IsMap() || n.IsSequence()) && seen->insert(n.Mark().pos).second) {
    for (auto it = n.begin(); it != n.end(); ++it) {
      if (n.IsMap()) {
        refuse_open_quotes(it->first, lines, seen);
        refuse_open_quotes(it->second, lines, seen);
      } else {
        refuse_open_quotes(*it, lines, seen);
      }
    }
  }
}

// clock, world and seed become option and value pairs in box, the same as the box keys, so
// take_scenario applies them all unless the command line gave that option.
void read_scenario(const YAML::Node& root, const QString& path, Scenario* out) {
  if (!root.IsMap()) fail(root, "a scenario is a mapping with name, script, box, timeout and steps");
  bool have_steps = false;
  for_each_key(root, "scenario", {"name", "script", "box", "world", "timeout", "clock", "seed", "steps"},
               [&](const std::string& key, const YAML::Node& v, const YAML::Node&) {
    if (key == "name") {
      out->name = scalar(v, "name");
    } else if (key == "script") {
      const QString script = QString::fromStdString(scalar(v, "script"));
      // The script is resolved against the scenario's folder: "tests/a.yaml" with script "../s.js"
      // gives "s.js"; an absolute path is kept as it is.
      out->script = QDir::cleanPath(QFileInfo(path).dir().filePath(script));
      out->script_line = line_of(v);
    } else if (key == "timeout") {
      out->timeout_ms = duration(v, "timeout");
      // duration accepts 0, but a scenario that ran with no time at all is refused here.
      if (out->timeout_ms == 0) fail(v, "timeout must be longer than 0s");
    } else if (key == "clock") {
      const std::string clock = scalar(v, "clock");
      if (clock != "real" && clock != "virtual") fail(v, "clock wants real or virtual");
      out->box.emplace_back(QStringLiteral("--clock"), QString::fromStdString(clock));
    } else if (key == "world") {
      // Stands for --world, relative to the scenario's folder.
      const QString world = QString::fromStdString(scalar(v, "world"));
      out->box.emplace_back(QStringLiteral("--world"), QDir::cleanPath(QFileInfo(path).dir().filePath(world)));
    } else if (key == "seed") {
      // The range is that of the uint32 seed in RunOptions, and the number is written back as
      // decimal option text.
      out->box.emplace_back(QStringLiteral("--seed"), QString::number(integer(v, "seed", 0, 4294967295L)));
    } else if (key == "box") {
      out->box_line = line_of(v);
      // Box values pass unchecked here as option text; each is checked when take_scenario applies
      // its option.
      for_each_key(v, "box", {"sn", "leds", "outputs", "inputs", "adc", "uarts"}, [&](const std::string& k, const YAML::Node& val, const YAML::Node&) {
        for (const auto& [yaml_key, option] : BOX_KEYS)
          if (k == yaml_key) out->box.emplace_back(QLatin1String(option), QString::fromStdString(scalar(val, yaml_key)));
      });
    } else {
      // The only key left is steps, since for_each_key allows just the listed keys.
      if (!v.IsSequence()) fail(v, "steps wants a list");
      // Steps are read in file order, and the first bad one stops the whole load.
      for (const YAML::Node& item : v) out->steps.push_back(read_step(item));
      have_steps = true;
    }
  });
  if (!have_steps) fail(root, "a scenario wants steps");
}

}  // namespace

// Any operator other than the four named falls through to ==; with > 3, a counter of 3 does not
// hold.
bool WorldCheck::holds(long long v) const {
  return op == ">=" ? v >= n : op == "<=" ? v <= n : op == ">" ? v > n : op == "<" ? v < n : v == n;
}

// Returns "?" for a kind that has no row in STEPS.
const char* step_name(StepKind kind) {
  for (const StepInfo& i : STEPS)
    if (i.kind == kind) return i.name;
  return "?";
}

// Builds the "file:line: " prefix of messages, such as "a.yaml:7: ".
std::string Scenario::where(int line) const { return file.toStdString() + ":" + std::to_string(line) + ": "; }

// Traces: "1.5s" gives 1500, "2500ms" gives 2500, "1.2345s" gives 1234 as the fraction is cut to
// three digits, and "0.9ms" gives 0. Spaces or tabs may stand around the number and unit ("5 s");
// "5", "-1s" and ".5s" return -1.
std::int64_t parse_duration(const std::string& text) {
  // Whole milliseconds up to ten years: a count of more digits than that
  // holds cannot fit, so it is refused before it is summed.
  constexpr std::int64_t MAX_MS = MAX_BOX_WAIT_MS;
  // Twelve digits times 1000 stays far below the int64 limit, so the sum cannot overflow before
  // the ms > MAX_MS test.
  constexpr std::size_t MAX_DIGITS = 12;
  auto space = [&](std::size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
  };
  auto digits = [&](std::size_t i) {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i;
  };
  std::size_t i = space(0);
  const std::size_t whole_end = digits(i);
  if (whole_end == i || whole_end - i > MAX_DIGITS) return -1;
  std::int64_t whole = 0;
  for (std::size_t k = i; k < whole_end; ++k) whole = whole * 10 + (text[k] - '0');
  i = whole_end;
  // A fraction counts to its first three digits (thousandths of the unit).
  std::int64_t thousandths = 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_end = digits(i + 1);
    if (fraction_end == i + 1) return -1;
    // Short fractions are padded with zeros: ".5" is 500 thousandths and ".05" is 50; digits past
    // the third are read and dropped.
    for (std::size_t k = 0; k < 3; ++k)
      thousandths = thousandths * 10 + (i + 1 + k < fraction_end ? text[i + 1 + k] - '0' : 0);
    i = fraction_end;
  }
  i = space(i);
  std::int64_t ms = 0;
  if (text.compare(i, 2, "ms") == 0) {
    ms = whole + thousandths / 1000;
    i += 2;
  } else if (text.compare(i, 1, "s") == 0) {
    ms = whole * 1000 + thousandths;
    i += 1;
  } else {
    return -1;
  }
  // Trailing text such as "2s x" is refused, as is anything past MAX_MS.
  if (space(i) != text.size() || ms > MAX_MS) return -1;
  return ms;
}

bool load_scenario(const QString& path, Scenario* out, std::string* error) {
  QByteArray text;
  QString why;
  // read_whole_file caps the read at MAX_SCENARIO_BYTES; on failure out->file is still set so the
  // caller can name the file.
  if (!read_whole_file(path, MAX_SCENARIO_BYTES, &text, &why)) {
    out->file = path;
    *error = why.toStdString();
    return false;
  }
  return load_scenario_text(path, std::string(text.constData(), static_cast<std::size_t>(text.size())), out, error);
}

bool load_scenario_text(const QString& path, const std::string& text, Scenario* out, std::string* error) {
  out->file = path;
  // The name defaults to the base name ("smoke.test.yaml" gives "smoke.test"); a name: key
  // replaces it.
  out->name = QFileInfo(path).completeBaseName().toStdString();
  try {
    // The order matters: parse first, then refuse open quotes over the raw lines, then read, so a
    // text that runs on is reported before its swallowed steps confuse read_scenario.
    const YAML::Node root = YAML::Load(text);
    std::set<int> seen;
    refuse_open_quotes(root, split_lines(text), &seen);
    read_scenario(root, path, out);
  } catch (const strict_yaml::Fault& e) {
    *error = out->where(e.line) + e.what;
    return false;
  } catch (const YAML::Exception& e) {
    *error = out->where(std::max(e.mark.line, 0) + 1) + e.msg;
    return false;
  }
  return true;
}

// Builds the labels this box's panel has from the config counts, then checks each step against it,
// so it needs the final config after every option has been applied.
bool check_scenario_box(const Scenario& s, const DeviceConfig& config, std::string* error) {
  std::vector<std::string> labels;
  for (int k = 0; k < config.leds; ++k) labels.push_back(config.led_label(k));
  for (int k = 0; k < config.outputs; ++k) labels.push_back(DeviceConfig::output_label(k));
  for (int k = 0; k < config.inputs; ++k) labels.push_back(DeviceConfig::input_label(k));
  auto on_panel = [&](const std::string& l) { return std::find(labels.begin(), labels.end(), l) != labels.end(); };
  for (const Step& st : s.steps) {
    std::string what;
    for (const auto& [label, level] : st.panel)
      if (!on_panel(label)) what = "this box has no " + label + " on its panel";
    // Example: toggle IN3 on a box with 2 inputs reports "this box has 2 input(s); set box:
    // {inputs: 3}".
    if (st.kind == StepKind::TOGGLE && st.input > config.inputs)
      what = "this box has " + std::to_string(config.inputs) + " input(s); set box: {inputs: " + std::to_string(st.input) + "}";
    if (st.port > config.uarts)
      what = "this box has " + std::to_string(config.uarts) + " UART(s); set box: {uarts: " + std::to_string(st.port) + "}";
    // Within one step later checks overwrite what, so a port problem is reported over a panel or
    // toggle one, and only the first failing step is reported.
    if (!what.empty()) {
      *error = s.where(st.line) + step_name(st.kind) + ": " + what;
      return false;
    }
  }
  return true;
}

}  // namespace corvane
