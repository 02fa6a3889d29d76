// Payload encodings: binary sensor frames written as hex and as base64 (as a
// modem or an HTTP body carries them), decoded back and compared byte by byte.
var B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
var HEXCHARS = "0123456789abcdef";

function toHex(data) {
  var out = "";
  for (var i = 0; i < data.length; i++) {
    var b = data.charCodeAt(i);
    out = out + HEXCHARS[b >> 4] + HEXCHARS[b & 15];
  }
  return out;
}

function hexValue(code) {
  if (code >= 48 && code <= 57) { return code - 48; }
  if (code >= 97 && code <= 102) { return code - 87; }
  if (code >= 65 && code <= 70) { return code - 55; }
  return -1;
}

// undefined when the text is not hex.
function fromHex(text) {
  if (text.length % 2 != 0) { return undefined; }
  var out = "";
  for (var i = 0; i < text.length; i = i + 2) {
    var hi = hexValue(text.charCodeAt(i));
    var lo = hexValue(text.charCodeAt(i + 1));
    if (hi < 0 || lo < 0) { return undefined; }
    out = out + chr(hi * 16 + lo);
  }
  return out;
}

function base64Encode(data) {
  var out = "";
  var i = 0;
  while (i + 2 < data.length) {
    var n = (data.charCodeAt(i) << 16) | (data.charCodeAt(i + 1) << 8) | data.charCodeAt(i + 2);
    out = out + B64[(n >> 18) & 63] + B64[(n >> 12) & 63] + B64[(n >> 6) & 63] + B64[n & 63];
    i = i + 3;
  }
  var rest = data.length - i;
  if (rest == 1) {
    var one = data.charCodeAt(i) << 16;
    out = out + B64[(one >> 18) & 63] + B64[(one >> 12) & 63] + "==";
  } else if (rest == 2) {
    var two = (data.charCodeAt(i) << 16) | (data.charCodeAt(i + 1) << 8);
    out = out + B64[(two >> 18) & 63] + B64[(two >> 12) & 63] + B64[(two >> 6) & 63] + "=";
  }
  return out;
}

function base64Value(code) {
  if (code >= 65 && code <= 90) { return code - 65; }
  if (code >= 97 && code <= 122) { return code - 71; }
  if (code >= 48 && code <= 57) { return code + 4; }
  if (code == 43) { return 62; }
  if (code == 47) { return 63; }
  return -1;
}

function base64Decode(text) {
  if (text.length % 4 != 0) { return undefined; }
  var out = "";
  for (var i = 0; i < text.length; i = i + 4) {
    var bits = 0, chars = 0;
    for (var k = 0; k < 4; k++) {
      var code = text.charCodeAt(i + k);
      if (code == 61) { break; }
      var v = base64Value(code);
      if (v < 0) { return undefined; }
      bits = bits * 64 + v;
      chars++;
    }
    if (chars == 4) {
      out = out + chr((bits >> 16) & 255) + chr((bits >> 8) & 255) + chr(bits & 255);
    } else if (chars == 3) {
      out = out + chr((bits >> 10) & 255) + chr((bits >> 2) & 255);
    } else if (chars == 2) {
      out = out + chr((bits >> 4) & 255);
    } else {
      return undefined;
    }
  }
  return out;
}

// A frame of readings: a header, the sample number, then channel values as
// 16-bit big-endian words; its length varies so that every padding shows.
function makeFrame(sample) {
  var frame = chr(0xA5) + chr(sample & 255) + chr((sample >> 8) & 255);
  var channels = 4 + sample % 11;
  for (var ch = 0; ch < channels; ch++) {
    var value = (sample * 131 + ch * 977) % 65536;
    frame = frame + chr(value >> 8) + chr(value & 255);
  }
  return frame + chr(sample % 3);
}

function sameBytes(a, b) {
  if (a == undefined || a.length != b.length) { return false; }
  for (var i = 0; i < a.length; i++) {
    if (a.charCodeAt(i) != b.charCodeAt(i)) { return false; }
  }
  return true;
}

var matched = 0, rejected = 0, hexLength = 0, b64Length = 0, digest = 0;
for (let sample = 0; sample < 4500; sample++) {
  let frame = makeFrame(sample);
  let hex = toHex(frame);
  let b64 = base64Encode(frame);
  hexLength = hexLength + hex.length;
  b64Length = b64Length + b64.length;
  if (sameBytes(fromHex(hex), frame) && sameBytes(base64Decode(b64), frame)) { matched++; }
  // A transmission error: one character replaced by one outside the alphabet.
  let damaged = b64.slice(0, 5) + "#" + b64.slice(6);
  if (base64Decode(damaged) == undefined) { rejected++; }
  if (fromHex(hex.slice(0, 7) + "g" + hex.slice(8)) == undefined) { rejected++; }
  digest = (digest * 31 + b64.charCodeAt(sample % b64.length) + hex.charCodeAt(sample % hex.length)) % 1000003;
}
print("codec", matched, rejected, hexLength, b64Length, digest, base64Encode("box:secret"), toHex(fromHex("0A1bFF")));
