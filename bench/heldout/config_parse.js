// A configuration file of sections and key = value lines (comments, blanks,
// quotes, hex and yes/no values), parsed into objects, checked against a
// table of allowed settings and completed with defaults.
var CONFIG_TEXT =
  "# station configuration\n" +
  "[Station]\n" +
  "  Name = \"North Pump 7\"\n" +
  "  ID=0x1F\n" +
  "  Report Interval = 60   ; seconds\n" +
  "\n" +
  "[UART1]\n" +
  "baud = 9600\n" +
  "Parity=none\n" +
  "Timeout = 250\n" +
  "Enabled = yes\n" +
  "[UART2]\n" +
  "baud= 115200\n" +
  "enabled = off\n" +
  "\t retries = 3\n" +
  "[Server]\n" +
  "host = broker.example.net\n" +
  "port = 1883\n" +
  "keepalive = 600\n" +
  "tls = false\n" +
  "topics = meter/1, meter/2 ,alarm\n" +
  "; end\n";

var SCHEMA = [
  {section: "station", key: "name", type: "text", def: "box"},
  {section: "station", key: "id", type: "number", min: 1, max: 247, def: 1},
  {section: "station", key: "report interval", type: "number", min: 10, max: 3600, def: 300},
  {section: "uart1", key: "baud", type: "number", min: 1200, max: 115200, def: 9600},
  {section: "uart1", key: "parity", type: "text", def: "none"},
  {section: "uart1", key: "timeout", type: "number", min: 10, max: 5000, def: 1000},
  {section: "uart1", key: "enabled", type: "flag", def: true},
  {section: "uart1", key: "retries", type: "number", min: 0, max: 10, def: 2},
  {section: "uart2", key: "baud", type: "number", min: 1200, max: 115200, def: 9600},
  {section: "uart2", key: "enabled", type: "flag", def: false},
  {section: "uart2", key: "retries", type: "number", min: 0, max: 10, def: 2},
  {section: "server", key: "host", type: "text", def: "localhost"},
  {section: "server", key: "port", type: "number", min: 1, max: 65535, def: 1883},
  {section: "server", key: "keepalive", type: "number", min: 30, max: 3600, def: 120},
  {section: "server", key: "tls", type: "flag", def: false},
  {section: "server", key: "topics", type: "list", def: ""}
];

function isBlank(code) { return code == 32 || code == 9 || code == 13; }

function trim(s) {
  var a = 0, b = s.length;
  while (a < b && isBlank(s.charCodeAt(a))) { a++; }
  while (b > a && isBlank(s.charCodeAt(b - 1))) { b--; }
  return s.slice(a, b);
}

function lower(s) {
  var out = "";
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    out = out + (c >= 65 && c <= 90 ? chr(c + 32) : s[i]);
  }
  return out;
}

// A comment starts at # or ; outside quotes.
function stripComment(line) {
  var quoted = false;
  for (var i = 0; i < line.length; i++) {
    var c = line.charCodeAt(i);
    if (c == 34) { quoted = !quoted; }
    if (!quoted && (c == 35 || c == 59)) { return line.slice(0, i); }
  }
  return line;
}

function parseConfig(text) {
  var sections = {};
  var current = undefined;
  var problems = 0;
  var lines = text.split("\n");
  for (var n = 0; n < lines.length; n++) {
    var line = trim(stripComment(lines[n]));
    if (line.length == 0) { continue; }
    if (line[0] == "[") {
      var name = lower(trim(line.slice(1, line.indexOf("]"))));
      // A section named again goes on where it stopped.
      current = sections[name];
      if (current == undefined) {
        current = {};
        sections[name] = current;
      }
      continue;
    }
    var eq = line.indexOf("=");
    if (eq < 0 || current == undefined) { problems++; continue; }
    var value = trim(line.slice(eq + 1));
    if (value.length >= 2 && value[0] == "\"" && value[value.length - 1] == "\"") { value = value.slice(1, -1); }
    current[lower(trim(line.slice(0, eq)))] = value;
  }
  sections.problems = problems;
  return sections;
}

function toFlag(text) {
  var t = lower(text);
  if (t == "yes" || t == "on" || t == "true" || t == "1") { return 1; }
  if (t == "no" || t == "off" || t == "false" || t == "0") { return 0; }
  return -1;
}

// The settings as typed values; a wrong or missing one takes its default.
function applySchema(sections, settings) {
  var fixes = 0;
  for (var i = 0; i < SCHEMA.length; i++) {
    var rule = SCHEMA[i];
    var section = sections[rule.section];
    var raw = section == undefined ? undefined : section[rule.key];
    var value = rule.def;
    if (raw != undefined) {
      if (rule.type == "number") {
        var n = raw.slice(0, 2) == "0x" ? parseInt(raw.slice(2), 16) : parseInt(raw, 10);
        if (!isNaN(n) && n >= rule.min && n <= rule.max) { value = n; } else { fixes++; }
      } else if (rule.type == "flag") {
        var f = toFlag(raw);
        if (f >= 0) { value = f == 1; } else { fixes++; }
      } else if (rule.type == "list") {
        var items = raw.split(",");
        value = [];
        for (var k = 0; k < items.length; k++) { value.push(trim(items[k])); }
      } else {
        value = raw;
      }
    }
    settings[rule.section + "." + rule.key] = value;
  }
  return fixes;
}

var totalFixes = 0, totalProblems = 0, digest = 0, settings = {};
for (let round = 0; round < 2400; round++) {
  // Each round the interval and the port change, and sometimes go wrong.
  let text = CONFIG_TEXT + "[Server]\nport = " + (round % 9 == 0 ? "70000" : "" + (1000 + round)) + "\n" +
             "[Station]\nReport Interval = " + (round * 7) % 500 + "\n" + (round % 5 == 0 ? "stray line\n" : "");
  let sections = parseConfig(text);
  totalProblems = totalProblems + sections.problems;
  totalFixes = totalFixes + applySchema(sections, settings);
  digest = (digest + settings["server.port"] + settings["station.report interval"] * 3 +
            settings["uart2.baud"] % 1000 + settings["station.id"] + settings["server.topics"].length) % 1000003;
}
print("config_parse", totalProblems, totalFixes, digest, settings["station.name"], settings["uart1.enabled"],
      settings["uart2.enabled"], settings["server.topics"].join("|"), settings["uart1.retries"]);
