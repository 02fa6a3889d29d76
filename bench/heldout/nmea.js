// NMEA sentences from a GPS receiver: written with their checksums, then
// checked, split into fields and turned into positions in micro-degrees.
var HEXUPPER = "0123456789ABCDEF";

function nmeaChecksum(body) {
  var x = 0;
  for (var i = 0; i < body.length; i++) { x = x ^ body.charCodeAt(i); }
  return x;
}

function zeroPad(n, width) {
  var s = "" + n;
  while (s.length < width) { s = "0" + s; }
  return s;
}

function sentence(body) {
  var sum = nmeaChecksum(body);
  return "$" + body + "*" + HEXUPPER[sum >> 4] + HEXUPPER[sum & 15] + "\r\n";
}

// ddmm.mmmm from whole degrees and minutes in units of 1/10000.
function angle(degrees, minutes, degreeDigits) {
  return zeroPad(degrees, degreeDigits) + zeroPad(Math.floor(minutes / 10000), 2) + "." + zeroPad(minutes % 10000, 4);
}

function fixAt(t) {
  var secs = t % 86400;
  var time = zeroPad(Math.floor(secs / 3600), 2) + zeroPad(Math.floor(secs / 60) % 60, 2) + zeroPad(secs % 60, 2) + ".00";
  var lat = angle(30 + t % 3, (t * 7919) % 600000, 2) + (t % 5 == 0 ? ",S" : ",N");
  var lon = angle(120 + t % 4, (t * 104729) % 600000, 3) + (t % 7 == 0 ? ",W" : ",E");
  var hdop = 8 + t % 17;
  var alt = 400 + (t * 13) % 300;
  if (t % 2 == 0) {
    return sentence("GPGGA," + time + "," + lat + "," + lon + ",1," + zeroPad(4 + t % 9, 2) + "," +
                    Math.floor(hdop / 10) + "." + hdop % 10 + "," + Math.floor(alt / 10) + "." + alt % 10 + ",M,0.0,M,,");
  }
  var knots = (t * 3) % 400;
  return sentence("GPRMC," + time + ",A," + lat + "," + lon + "," + Math.floor(knots / 10) + "." + knots % 10 + "," +
                  (t * 11) % 360 + ".0,161226,,,A");
}

// The angle in micro-degrees, negative to the south and west.
function parseAngle(text, hemisphere) {
  var dot = text.indexOf(".");
  var degrees = parseInt(text.slice(0, dot - 2), 10);
  var minutes = parseInt(text.slice(dot - 2, dot), 10) * 10000 + parseInt(text.slice(dot + 1), 10);
  var micro = degrees * 1000000 + Math.floor(minutes * 100 / 60);
  return hemisphere == "S" || hemisphere == "W" ? -micro : micro;
}

// Tenths from "12.3".
function parseTenths(text) {
  var dot = text.indexOf(".");
  if (dot < 0) { return parseInt(text, 10) * 10; }
  return parseInt(text.slice(0, dot), 10) * 10 + parseInt(text.slice(dot + 1, dot + 2), 10);
}

var receiver = {sentences: 0, badSum: 0, fixes: 0, latSum: 0, lonSum: 0, satellites: 0, speedTenths: 0, altTenths: 0, lastTime: ""};

receiver.feed = function (line) {
  this.sentences++;
  var star = line.indexOf("*");
  if (line[0] != "$" || star < 0) { this.badSum++; return; }
  var body = line.slice(1, star);
  if (parseInt(line.slice(star + 1, star + 3), 16) != nmeaChecksum(body)) { this.badSum++; return; }
  var f = body.split(",");
  var kind = f[0].slice(2);
  if (kind == "GGA") {
    this.position(f[2], f[3], f[4], f[5]);
    this.satellites = this.satellites + parseInt(f[7], 10);
    this.altTenths = this.altTenths + parseTenths(f[9]);
  } else if (kind == "RMC" && f[2] == "A") {
    this.position(f[3], f[4], f[5], f[6]);
    this.speedTenths = this.speedTenths + parseTenths(f[7]);
  }
  this.lastTime = f[1];
};

receiver.position = function (lat, ns, lon, ew) {
  this.fixes++;
  this.latSum = (this.latSum + parseAngle(lat, ns)) % 1000000007;
  this.lonSum = (this.lonSum + parseAngle(lon, ew)) % 1000000007;
};

for (let t = 0; t < 15000; t++) {
  let line = fixAt(t * 17);
  // Noise on the serial line spoils a character now and then.
  if (t % 13 == 0) { line = line.slice(0, 20) + "9" + line.slice(21); }
  receiver.feed(line);
}
print("nmea", receiver.sentences, receiver.badSum, receiver.fixes, receiver.latSum, receiver.lonSum,
      receiver.satellites, receiver.speedTenths, receiver.altTenths, receiver.lastTime, fixAt(12345).slice(0, 30));
