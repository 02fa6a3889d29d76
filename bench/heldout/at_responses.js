// A modem's replies to AT commands: the stream cut into lines, each line
// into a name and its parameters (numbers, quoted strings, empty fields),
// and a handler per reply that keeps the modem's state.
var modem = {csq: 0, ber: 0, registered: 0, operator: "", lac: "", cell: "", oks: 0, errors: 0,
             cmeErrors: 0, received: 0, bytesPending: 0, clock: "", unknown: 0};

// Parameters of "+NAME: a,"b,c",,7" as an array of numbers and strings.
function splitParams(text, start) {
  var params = [];
  var i = start;
  while (i < text.length && text.charCodeAt(i) == 32) { i++; }
  while (i <= text.length) {
    var c = i < text.length ? text.charCodeAt(i) : 44;
    if (c == 34) {
      var close = text.indexOf("\"", i + 1);
      if (close < 0) { close = text.length; }
      params.push(text.slice(i + 1, close));
      i = close + 2;
    } else if (c == 44) {
      params.push("");
      i++;
    } else {
      var end = text.indexOf(",", i);
      if (end < 0) { end = text.length; }
      var field = text.slice(i, end);
      var value = parseInt(field, 10);
      params.push(isNaN(value) ? field : value);
      i = end + 1;
    }
  }
  return params;
}

var handlers = {};
handlers["+CSQ"] = function (p) { modem.csq = p[0]; modem.ber = p[1]; };
handlers["+CREG"] = function (p) {
  modem.registered = p[1] == 1 || p[1] == 5 ? 1 : 0;
  if (p.length > 3) { modem.lac = p[2]; modem.cell = p[3]; }
};
handlers["+CGREG"] = handlers["+CREG"];
handlers["+COPS"] = function (p) { if (p.length > 2) { modem.operator = p[2]; } };
handlers["+CME ERROR"] = function (p) { modem.cmeErrors++; };
handlers["+QIURC"] = function (p) {
  if (p[0] == "recv") { modem.received++; modem.bytesPending = modem.bytesPending + p[2]; }
};
handlers["+CCLK"] = function (p) { modem.clock = p[0]; };

function handleLine(line) {
  if (line == "OK") { modem.oks++; return; }
  if (line == "ERROR") { modem.errors++; return; }
  var colon = line.indexOf(":");
  if (line[0] != "+" || colon < 0) { modem.unknown++; return; }
  var handler = handlers[line.slice(0, colon)];
  if (handler == undefined) { modem.unknown++; return; }
  handler(splitParams(line, colon + 1));
}

// Lines end with CR LF; empty lines between replies are skipped. Returns
// what is left of an unfinished line.
function feed(buffer) {
  var pos = 0;
  while (true) {
    var eol = buffer.indexOf("\r\n", pos);
    if (eol < 0) { break; }
    if (eol > pos) { handleLine(buffer.slice(pos, eol)); }
    pos = eol + 2;
  }
  return buffer.slice(pos);
}

function reply(n) {
  switch (n % 8) {
    case 0: return "\r\n+CSQ: " + (n % 32) + ",99\r\n\r\nOK\r\n";
    case 1: return "\r\n+CREG: 2," + (n % 3 == 0 ? 5 : 1) + ",\"" + (1000 + n % 900) + "\",\"0C2D3E" + n % 10 + "\",7\r\n\r\nOK\r\n";
    case 2: return "\r\n+COPS: 0,0,\"CHINA MOBILE\",7\r\n\r\nOK\r\n";
    case 3: return "\r\n+QIURC: \"recv\"," + n % 4 + "," + (n % 200 + 1) + "\r\n";
    case 4: return n % 3 == 0 ? "\r\n+CME ERROR: 10\r\n" : "\r\nERROR\r\n";
    case 5: return "\r\n+CCLK: \"26/12/16," + (10 + n % 14) + ":" + (10 + n % 50) + ":00+32\"\r\n\r\nOK\r\n";
    case 6: return "\r\n+CGREG: 0,1\r\n\r\nOK\r\nRDY\r\n";
    default: return "\r\nOK\r\n";
  }
}

// The serial port hands the bytes over in chunks that cut lines anywhere.
var pending = "";
var stream = "";
for (let n = 0; n < 64; n++) { stream = stream + reply(n * 7 + 3); }
for (let round = 0; round < 1200; round++) {
  let pos = 0;
  while (pos < stream.length) {
    let size = 5 + (pos + round) % 37;
    pending = feed(pending + stream.slice(pos, pos + size));
    pos = pos + size;
  }
}
print("at_responses", modem.oks, modem.errors, modem.cmeErrors, modem.unknown, modem.csq, modem.registered,
      modem.lac, modem.cell, modem.operator, modem.received, modem.bytesPending, modem.clock);
