// A weekly switching schedule: rules such as "Mon-Fri 07:30-18:00 pump"
// parsed once, then checked minute by minute over weeks of clock time (the
// date worked out from seconds since 1970), with every switching logged.
var DAY_NAMES = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
var RULES_TEXT = [
  "Mon-Fri 07:30-18:00 pump",
  "Sat 09:00-12:15 pump",
  "* 22:00-06:00 heater",
  "Wed,Fri 12:00-12:45 flush",
  "Sun 00:00-23:59 standby",
  "Mon-Sun 06:55-07:05 lamp"
];
var OUTPUTS = ["pump", "heater", "flush", "standby", "lamp"];

function dayIndex(name) {
  for (var i = 0; i < 7; i++) {
    if (DAY_NAMES[i] == name) { return i; }
  }
  return -1;
}

// "Mon-Fri", "Wed,Fri" or "*" as seven flags.
function parseDays(text) {
  var days = [false, false, false, false, false, false, false];
  if (text == "*") { return [true, true, true, true, true, true, true]; }
  var parts = text.split(",");
  for (var p = 0; p < parts.length; p++) {
    var dash = parts[p].indexOf("-");
    var first = dayIndex(dash < 0 ? parts[p] : parts[p].slice(0, dash));
    var last = dash < 0 ? first : dayIndex(parts[p].slice(dash + 1));
    for (var d = first; d <= last; d++) { days[d] = true; }
  }
  return days;
}

function minuteOfDay(hhmm) {
  return parseInt(hhmm.slice(0, 2), 10) * 60 + parseInt(hhmm.slice(3, 5), 10);
}

function parseRule(text) {
  var words = text.split(" ");
  var span = words[1];
  return {days: parseDays(words[0]), from: minuteOfDay(span.slice(0, 5)), to: minuteOfDay(span.slice(6, 11)),
          output: words[2]};
}

// A window that ends before it starts runs over midnight: its morning part
// belongs to the day before.
function ruleActive(rule, weekday, minute) {
  if (rule.from <= rule.to) { return rule.days[weekday] && minute >= rule.from && minute < rule.to; }
  if (minute >= rule.from) { return rule.days[weekday]; }
  return minute < rule.to && rule.days[(weekday + 6) % 7];
}

// Year, month and day of a count of days since 1970-01-01.
function civilDate(days) {
  var z = days + 719468;
  var era = Math.floor(z / 146097);
  var doe = z - era * 146097;
  var yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  var doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  var mp = Math.floor((5 * doy + 2) / 153);
  var day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  var month = mp < 10 ? mp + 3 : mp - 9;
  return {year: yoe + era * 400 + (month <= 2 ? 1 : 0), month: month, day: day};
}

function two(n) { return n < 10 ? "0" + n : "" + n; }

function stamp(seconds) {
  var date = civilDate(Math.floor(seconds / 86400));
  var minute = Math.floor(seconds / 60) % 1440;
  return "" + date.year + "-" + two(date.month) + "-" + two(date.day) + " " + two(Math.floor(minute / 60)) + ":" + two(minute % 60);
}

var rules = [];
for (let i = 0; i < RULES_TEXT.length; i++) { rules.push(parseRule(RULES_TEXT[i])); }
var state = {};
for (let i = 0; i < OUTPUTS.length; i++) { state[OUTPUTS[i]] = false; }

var START = 1796083200;  // 2026-12-01 00:00 UTC, a Tuesday
var switchings = 0, onMinutes = 0, logDigest = 0, lastLog = "";
for (let t = START; t < START + 35 * 86400; t = t + 60) {
  let days = Math.floor(t / 86400);
  // 1970-01-01 was a Thursday.
  let weekday = (days + 3) % 7;
  let minute = Math.floor(t / 60) % 1440;
  let wanted = {};
  for (let i = 0; i < OUTPUTS.length; i++) { wanted[OUTPUTS[i]] = false; }
  for (let i = 0; i < rules.length; i++) {
    if (ruleActive(rules[i], weekday, minute)) { wanted[rules[i].output] = true; }
  }
  for (let i = 0; i < OUTPUTS.length; i++) {
    let name = OUTPUTS[i];
    if (wanted[name] != state[name]) {
      state[name] = wanted[name];
      switchings++;
      lastLog = stamp(t) + " " + DAY_NAMES[weekday] + " " + name + (wanted[name] ? " on" : " off");
      logDigest = (logDigest * 31 + lastLog.length + lastLog.charCodeAt(15)) % 1000003;
    }
    if (state[name]) { onMinutes++; }
  }
}
print("schedule", switchings, onMinutes, logDigest, lastLog, stamp(START), stamp(951782400));
