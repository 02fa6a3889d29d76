// Numbers written for a report: fixed decimals from scaled integers and with
// toFixed, signs, padding to a column width, thousands separators, hex with
// leading zeros and durations, assembled into aligned table rows.
function padLeft(text, width, fill) {
  while (text.length < width) { text = fill + text; }
  return text;
}

function padRight(text, width) {
  while (text.length < width) { text = text + " "; }
  return text;
}

// value / 10^decimals, rounded half away from zero, e.g. (-1234, 2) -> "-12.34".
function fixed(value, decimals) {
  var negative = value < 0;
  var v = negative ? -value : value;
  var scale = 1;
  for (var i = 0; i < decimals; i++) { scale = scale * 10; }
  var whole = Math.floor(v / scale);
  var text = "" + whole;
  if (decimals > 0) { text = text + "." + padLeft("" + (v - whole * scale), decimals, "0"); }
  return (negative && v != 0 ? "-" : "") + text;
}

// Thousands separated by commas: 1234567 -> "1,234,567".
function grouped(n) {
  var digits = "" + (n < 0 ? -n : n);
  var out = "";
  var count = 0;
  for (var i = digits.length - 1; i >= 0; i--) {
    out = digits[i] + out;
    count++;
    if (count % 3 == 0 && i > 0) { out = "," + out; }
  }
  return (n < 0 ? "-" : "") + out;
}

var HEXDIGITS = "0123456789ABCDEF";
function hex(n, width) {
  var out = "";
  while (n > 0) {
    out = HEXDIGITS[n % 16] + out;
    n = Math.floor(n / 16);
  }
  return "0x" + padLeft(out, width, "0");
}

function duration(seconds) {
  var days = Math.floor(seconds / 86400);
  var rest = seconds % 86400;
  var clock = padLeft("" + Math.floor(rest / 3600), 2, "0") + ":" + padLeft("" + Math.floor(rest / 60) % 60, 2, "0") +
              ":" + padLeft("" + rest % 60, 2, "0");
  return days > 0 ? "" + days + "d " + clock : clock;
}

var columns = [
  {title: "ch", width: 4, format: function (r) { return "" + r.channel; }},
  {title: "temp C", width: 9, format: function (r) { return fixed(r.temp, 1); }},
  {title: "volts", width: 8, format: function (r) { return (r.millivolts / 1000).toFixed(3); }},
  {title: "flow", width: 12, format: function (r) { return grouped(r.flow); }},
  {title: "status", width: 8, format: function (r) { return hex(r.status, 4); }},
  {title: "up", width: 13, format: function (r) { return duration(r.uptime); }},
  {title: "ratio %", width: 9, format: function (r) { return fixed(r.ratio, 2); }}
];

function row(record) {
  var line = "|";
  for (var c = 0; c < columns.length; c++) {
    var col = columns[c];
    var cell = col.format(record);
    // Numbers line up on the right, the first column on the left.
    line = line + (c == 0 ? padRight(cell, col.width) : padLeft(cell, col.width, " ")) + "|";
  }
  return line;
}

var header = "|";
for (let c = 0; c < columns.length; c++) { header = header + padLeft(columns[c].title, columns[c].width, " ") + "|"; }

var reportBytes = 0, digest = 0, lastRow = "";
for (let n = 0; n < 24000; n++) {
  let record = {channel: n % 8, temp: (n * 37) % 1200 - 400, millivolts: 3000 + (n * 97) % 9000,
                flow: (n * 7919) % 5000000 - 200000, status: (n * 2654435) % 65536, uptime: n * 5003 % 900000,
                ratio: (n * 13) % 20001 - 10000};
  let line = row(record);
  reportBytes = reportBytes + line.length;
  digest = (digest * 7 + line.charCodeAt(n % line.length) + line.charCodeAt(line.length - 2)) % 1000003;
  if (n % 1000 == 0) { lastRow = line; }
}
print("number_format", reportBytes, digest, header.length, lastRow);
