// A Modbus RTU slave: requests checked (address, CRC, function, range),
// holding registers read and written (functions 3, 6 and 16), exceptions
// for what is not allowed, and each answer built with its CRC.
var crcLow = [], crcHigh = [];
for (var n = 0; n < 256; n++) {
  var c = n;
  for (var k = 0; k < 8; k++) { c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1; }
  crcLow.push(c & 0xFF);
  crcHigh.push(c >> 8);
}

function crc16(frame, length) {
  var lo = 0xFF, hi = 0xFF;
  for (var i = 0; i < length; i++) {
    var idx = lo ^ frame[i];
    lo = hi ^ crcLow[idx];
    hi = crcHigh[idx];
  }
  return hi * 256 + lo;
}

function withCrc(frame) {
  var crc = crc16(frame, frame.length);
  frame.push(crc & 0xFF);
  frame.push(crc >> 8);
  return frame;
}

var slave = {address: 17, registers: [], served: 0, ignored: 0, exceptions: 0, writes: 0};
for (var r = 0; r < 128; r++) { slave.registers.push((r * 251) % 65536); }

slave.exception = function (func, code) {
  this.exceptions++;
  return withCrc([this.address, func | 0x80, code]);
};

// The answer to a request, or undefined when the slave must stay silent.
slave.handle = function (req) {
  if (req.length < 8 || req[0] != this.address) { this.ignored++; return undefined; }
  var crc = crc16(req, req.length - 2);
  if (req[req.length - 2] != (crc & 0xFF) || req[req.length - 1] != (crc >> 8)) { this.ignored++; return undefined; }
  this.served++;
  var func = req[1];
  var start = req[2] * 256 + req[3];
  switch (func) {
    case 3: {
      var count = req[4] * 256 + req[5];
      if (count < 1 || count > 125) { return this.exception(func, 3); }
      if (start + count > this.registers.length) { return this.exception(func, 2); }
      var answer = [this.address, func, count * 2];
      for (var i = 0; i < count; i++) {
        var v = this.registers[start + i];
        answer.push(v >> 8);
        answer.push(v & 0xFF);
      }
      return withCrc(answer);
    }
    case 6: {
      if (start >= this.registers.length) { return this.exception(func, 2); }
      this.registers[start] = req[4] * 256 + req[5];
      this.writes++;
      return withCrc([req[0], req[1], req[2], req[3], req[4], req[5]]);
    }
    case 16: {
      var quantity = req[4] * 256 + req[5];
      if (quantity < 1 || quantity > 123 || req[6] != quantity * 2) { return this.exception(func, 3); }
      if (start + quantity > this.registers.length) { return this.exception(func, 2); }
      for (var j = 0; j < quantity; j++) {
        this.registers[start + j] = req[7 + j * 2] * 256 + req[8 + j * 2];
      }
      this.writes = this.writes + quantity;
      return withCrc([this.address, func, req[2], req[3], req[4], req[5]]);
    }
    default:
      return this.exception(func, 1);
  }
};

function readRequest(addr, start, count) {
  return withCrc([addr, 3, start >> 8, start & 0xFF, count >> 8, count & 0xFF]);
}

function writeRequest(addr, start, values) {
  var req = [addr, 16, start >> 8, start & 0xFF, 0, values.length, values.length * 2];
  for (var i = 0; i < values.length; i++) {
    req.push(values[i] >> 8);
    req.push(values[i] & 0xFF);
  }
  return withCrc(req);
}

var answered = 0, silent = 0, answerBytes = 0, readSum = 0;
for (let t = 0; t < 40000; t++) {
  let req;
  let kind = t % 10;
  if (kind < 5) {
    req = readRequest(17, (t * 13) % 120, 1 + t % 20);
  } else if (kind < 7) {
    req = writeRequest(17, (t * 7) % 124, [t % 65536, (t * 3) % 65536, (t * 5) % 65536]);
  } else if (kind == 7) {
    req = withCrc([17, 6, 0, t % 130, (t >> 8) & 0xFF, t & 0xFF]);
  } else if (kind == 8) {
    // Another slave's request, or a damaged one.
    req = readRequest(t % 2 == 0 ? 18 : 17, 0, 4);
    if (t % 4 == 0) { req[3] = 1; }
  } else {
    req = withCrc([17, 4 + t % 3, 0, 0, 0, 1]);
  }
  let answer = slave.handle(req);
  if (answer == undefined) {
    silent++;
  } else {
    answered++;
    answerBytes = answerBytes + answer.length;
    if (answer[1] == 3) {
      for (let i = 3; i < answer.length - 2; i = i + 2) { readSum = (readSum + answer[i] * 256 + answer[i + 1]) % 1000003; }
    }
  }
}
print("modbus_slave", answered, silent, answerBytes, readSum, slave.served, slave.ignored, slave.exceptions,
      slave.writes, slave.registers[5], slave.registers[99]);
