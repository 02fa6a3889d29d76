// Sensor frames packed to the bit: fields of 1 to 16 bits, signed ones in
// two's complement, written most significant bit first into bytes and read
// back with a bit reader.
var LAYOUT = [
  {name: "version", bits: 3, signed: false},
  {name: "kind", bits: 5, signed: false},
  {name: "channel", bits: 4, signed: false},
  {name: "alarm", bits: 1, signed: false},
  {name: "low", bits: 1, signed: false},
  {name: "temperature", bits: 11, signed: true},
  {name: "humidity", bits: 7, signed: false},
  {name: "pressure", bits: 14, signed: false},
  {name: "battery", bits: 8, signed: false},
  {name: "tilt", bits: 9, signed: true},
  {name: "counter", bits: 16, signed: false}
];

function makeWriter() {
  return {bytes: [], acc: 0, used: 0, write: writeBits, finish: finishBits};
}

function writeBits(value, bits) {
  for (var i = bits - 1; i >= 0; i--) {
    this.acc = (this.acc << 1) | ((value >> i) & 1);
    this.used++;
    if (this.used == 8) {
      this.bytes.push(this.acc);
      this.acc = 0;
      this.used = 0;
    }
  }
}

function finishBits() {
  if (this.used > 0) { this.bytes.push((this.acc << (8 - this.used)) & 255); }
  return this.bytes;
}

function makeReader(bytes) {
  return {bytes: bytes, pos: 0, read: readBits};
}

// Whole bytes at a time where the field allows it.
function readBits(bits) {
  var value = 0;
  while (bits > 0) {
    var offset = this.pos & 7;
    var take = 8 - offset < bits ? 8 - offset : bits;
    var b = this.bytes[this.pos >> 3];
    var part = (b >> (8 - offset - take)) & ((1 << take) - 1);
    value = (value << take) | part;
    this.pos = this.pos + take;
    bits = bits - take;
  }
  return value;
}

function pack(record) {
  var w = makeWriter();
  for (var i = 0; i < LAYOUT.length; i++) {
    var field = LAYOUT[i];
    var v = record[field.name];
    if (field.signed && v < 0) { v = v + (1 << field.bits); }
    w.write(v, field.bits);
  }
  return w.finish();
}

function unpack(bytes) {
  var r = makeReader(bytes);
  var record = {};
  for (var i = 0; i < LAYOUT.length; i++) {
    var field = LAYOUT[i];
    var v = r.read(field.bits);
    if (field.signed && v >= (1 << (field.bits - 1))) { v = v - (1 << field.bits); }
    record[field.name] = v;
  }
  return record;
}

function sample(n) {
  return {version: 2, kind: n % 32, channel: n % 16, alarm: n % 7 == 0 ? 1 : 0, low: n % 11 == 0 ? 1 : 0,
          temperature: (n * 37) % 2000 - 1000, humidity: n % 101, pressure: 9000 + (n * 13) % 7000,
          battery: 255 - n % 200, tilt: (n * 5) % 500 - 250, counter: n % 65536};
}

var frames = 0, same = 0, byteSum = 0, tempSum = 0, tiltSum = 0;
for (let n = 0; n < 9000; n++) {
  let rec = sample(n);
  let bytes = pack(rec);
  frames++;
  for (let i = 0; i < bytes.length; i++) { byteSum = (byteSum + bytes[i] * (i + 1)) % 1000003; }
  let back = unpack(bytes);
  let equal = true;
  for (let i = 0; i < LAYOUT.length; i++) {
    let name = LAYOUT[i].name;
    if (back[name] != rec[name]) { equal = false; }
  }
  if (equal) { same++; }
  tempSum = tempSum + back.temperature;
  tiltSum = tiltSum + back.tilt;
}
print("bit_frames", frames, same, pack(sample(4321)).length, byteSum, tempSum, tiltSum, pack(sample(77)).join(" "));
