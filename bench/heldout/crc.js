// Frame check codes: CRC-16/Modbus bit by bit over request frames, CRC-32
// from a table over log records, and both written out in hex.
var HEX = "0123456789ABCDEF";
function hexByte(v) { return HEX[(v >> 4) & 15] + HEX[v & 15]; }
function hex16(v) { return hexByte((v >> 8) & 0xFF) + hexByte(v & 0xFF); }
function hex32(v) { return hex16((v >>> 16) & 0xFFFF) + hex16(v & 0xFFFF); }

function crc16(frame, length) {
  var crc = 0xFFFF;
  for (var i = 0; i < length; i++) {
    crc = crc ^ frame[i];
    for (var bit = 0; bit < 8; bit++) {
      if ((crc & 1) != 0) { crc = (crc >> 1) ^ 0xA001; } else { crc = crc >> 1; }
    }
  }
  return crc;
}

var crcTable = [];
for (var n = 0; n < 256; n++) {
  var c = n;
  for (var k = 0; k < 8; k++) {
    c = (c & 1) ? ((0xEDB88320 ^ (c >>> 1)) >>> 0) : (c >>> 1);
  }
  crcTable.push(c);
}

function crc32(text) {
  var crc = 0xFFFFFFFF;
  for (var i = 0; i < text.length; i++) {
    crc = (crcTable[(crc ^ text.charCodeAt(i)) & 0xFF] ^ (crc >>> 8)) >>> 0;
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

function bytesOf(text) {
  var out = [];
  for (var i = 0; i < text.length; i++) { out.push(text.charCodeAt(i)); }
  return out;
}

// A read request as the master sends it: address, function, register and
// count big-endian, then the CRC low byte first.
function modbusRequest(addr, func, reg, count) {
  var frame = [addr, func, (reg >> 8) & 0xFF, reg & 0xFF, (count >> 8) & 0xFF, count & 0xFF];
  var crc = crc16(frame, frame.length);
  frame.push(crc & 0xFF);
  frame.push((crc >> 8) & 0xFF);
  return frame;
}

var check = "123456789";
var good = 0, bad = 0, sum16 = 0, mix32 = 0, lastRecord = "";
for (let i = 0; i < 22000; i++) {
  let reg = (i * 7) % 65536;
  let frame = modbusRequest(1 + i % 247, i % 2 == 0 ? 3 : 4, reg, 1 + i % 125);
  // Now and then a byte arrives damaged.
  if (i % 10 == 0) { frame[3] = frame[3] ^ (1 << (i % 8)); }
  if (crc16(frame, frame.length) == 0) { good++; } else { bad++; }
  sum16 = (sum16 + frame[6] * 256 + frame[7]) % 65536;
  let record = "id=" + i + ";addr=" + frame[0] + ";reg=" + reg + ";v=" + (i * 37) % 1000 + "\r\n";
  let code = crc32(record);
  mix32 = (mix32 ^ code) >>> 0;
  if (i % 1000 == 999) { lastRecord = hex32(code); }
}
print("crc", hex16(crc16(bytesOf(check), check.length)), hex32(crc32(check)),
      good, bad, hex16(sum16), hex32(mix32), lastRecord);
