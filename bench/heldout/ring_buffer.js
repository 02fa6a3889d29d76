// Readings of four analog channels kept in ring buffers: a moving average,
// minimum and maximum over the window, and alarms with hysteresis.
var seed = 12345;
function nextNoise() {
  seed = (seed * 75 + 74) % 65537;
  return seed % 41 - 20;
}

function ringPush(v) {
  if (this.count == this.size) {
    this.sum = this.sum - this.data[this.head];
  } else {
    this.count++;
  }
  this.data[this.head] = v;
  this.sum = this.sum + v;
  this.head = (this.head + 1) % this.size;
}

// Tenths of the mean, rounded down.
function ringAverage() {
  return this.count == 0 ? 0 : Math.floor(this.sum * 10 / this.count);
}

function ringMin() {
  var m = this.data[0];
  for (var i = 1; i < this.count; i++) {
    if (this.data[i] < m) { m = this.data[i]; }
  }
  return m;
}

function ringMax() {
  var m = this.data[0];
  for (var i = 1; i < this.count; i++) {
    if (this.data[i] > m) { m = this.data[i]; }
  }
  return m;
}

function makeRing(size) {
  var r = {data: [], size: size, head: 0, count: 0, sum: 0};
  for (var i = 0; i < size; i++) { r.data.push(0); }
  r.push = ringPush;
  r.average = ringAverage;
  r.min = ringMin;
  r.max = ringMax;
  return r;
}

var channels = [];
for (let c = 0; c < 4; c++) {
  channels.push({name: "AI" + c, ring: makeRing(16 + c * 8), high: 600 + c * 50, alarm: false,
                 raised: 0, cleared: 0, peak: 0, swing: 0});
}

function checkAlarm(ch, avg) {
  // Raised above the limit, cleared only 5 % below it.
  if (!ch.alarm && avg > ch.high * 10) {
    ch.alarm = true;
    ch.raised++;
  } else if (ch.alarm && avg < ch.high * 95 / 10) {
    ch.alarm = false;
    ch.cleared++;
  }
}

var reports = 0, report = "";
for (let tick = 0; tick < 48000; tick++) {
  for (let c = 0; c < 4; c++) {
    let ch = channels[c];
    // A slow wave per channel with noise on top, in millivolts / 10.
    let phase = (tick + c * 250) % 1000;
    let wave = phase < 500 ? phase : 1000 - phase;
    ch.ring.push(300 + wave + c * 40 + nextNoise());
    if (tick % 4 == 3) {
      let avg = ch.ring.average();
      checkAlarm(ch, avg);
      let lo = ch.ring.min(), hi = ch.ring.max();
      if (hi > ch.peak) { ch.peak = hi; }
      ch.swing = (ch.swing + hi - lo) % 1000003;
    }
  }
  if (tick % 5000 == 4999) {
    reports++;
    report = "";
    for (let c = 0; c < 4; c++) {
      let ch = channels[c];
      report = report + ch.name + "=" + Math.floor(ch.ring.average() / 10) + (ch.alarm ? "!" : "") + ";";
    }
  }
}
let summary = "";
for (let c = 0; c < 4; c++) {
  let ch = channels[c];
  summary = summary + ch.raised + "/" + ch.cleared + "/" + ch.peak + "/" + ch.swing + " ";
}
print("ring_buffer", reports, summary + report);
