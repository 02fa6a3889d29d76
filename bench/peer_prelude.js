// Prepended to the peers' copies of the benchmark scripts: the engines
// compared against have no Bytes type and no chr, so they get the subset the
// scripts use, Bytes written over a plain object with numbered bytes.
function chr(n) { return n >= 0 && n <= 255 && n == Math.floor(n) ? String.fromCharCode(n) : null; }
function bytesWidth(type) { return type == "1b" ? 1 : type.charAt(0) == "2" ? 2 : 4; }
function bytesSeti(v, pos, type) {
  var w = bytesWidth(type), little = type.charAt(1) == "l";
  v = v % 4294967296;
  if (v < 0) { v = v + 4294967296; }
  for (var k = 0; k < w; k++) {
    this[little ? pos + k : pos + w - 1 - k] = v % 256;
    v = (v - v % 256) / 256;
  }
}
function bytesGeti(pos, type) {
  var w = bytesWidth(type), little = type.charAt(1) == "l", v = 0;
  for (var k = 0; k < w; k++) { v = v * 256 + this[little ? pos + w - 1 - k : pos + k]; }
  return v;
}
var Bytes = {
  create: function (n) {
    var b = {length: n, seti: bytesSeti, geti: bytesGeti};
    for (var i = 0; i < n; i++) { b[i] = 0; }
    return b;
  }
};
