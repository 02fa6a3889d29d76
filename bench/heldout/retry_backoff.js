// Four connections kept up over a poor cellular link, simulated tick by tick
// (100 ms): connect attempts that fail or time out, exponential back-off
// with jitter and a cap, heartbeats while up, and a give-up after too many
// attempts that is retried much later.
var IDLE = 0, CONNECTING = 1, UP = 2, WAITING = 3, RESTING = 4;
var TICK_MS = 100, CONNECT_TIMEOUT_MS = 8000, HEARTBEAT_MS = 30000, REST_MS = 300000;
var BACKOFF_MIN_MS = 1000, BACKOFF_MAX_MS = 64000, MAX_ATTEMPTS = 8;

var rnd = 777;
function chance(percent) {
  rnd = (rnd * 75 + 74) % 65537;
  return rnd % 100 < percent;
}
function jitter(range) {
  rnd = (rnd * 75 + 74) % 65537;
  return rnd % range;
}

// The link's quality over the day: good, then a bad hour, then fair.
function linkQuality(now) {
  var minute = Math.floor(now / 60000) % 180;
  if (minute < 60) { return 90; }
  if (minute < 120) { return 15; }
  return 60;
}

var stats = {attempts: 0, connected: 0, timeouts: 0, refused: 0, drops: 0, heartbeats: 0, rests: 0,
             upTicks: 0, longestWait: 0};

function enter(conn, state, now, delay) {
  conn.state = state;
  conn.since = now;
  conn.due = now + delay;
}

var onTick = [];
onTick[IDLE] = function (conn, now) {
  conn.attempts = 0;
  conn.backoff = BACKOFF_MIN_MS;
  this.connect(conn, now);
};
onTick[CONNECTING] = function (conn, now) {
  // The answer comes some time into the attempt, if it comes at all.
  if (now - conn.since >= conn.answerAfter) {
    if (conn.willConnect) {
      stats.connected++;
      conn.attempts = 0;
      conn.backoff = BACKOFF_MIN_MS;
      enter(conn, UP, now, HEARTBEAT_MS);
    } else if (conn.answerAfter < CONNECT_TIMEOUT_MS) {
      stats.refused++;
      this.retry(conn, now);
    }
  }
  if (conn.state == CONNECTING && now >= conn.due) {
    stats.timeouts++;
    this.retry(conn, now);
  }
};
onTick[UP] = function (conn, now) {
  stats.upTicks++;
  if (now % 1000 == 0 && chance(100 - linkQuality(now)) && chance(2)) {
    stats.drops++;
    this.retry(conn, now);
  } else if (now >= conn.due) {
    stats.heartbeats++;
    enter(conn, UP, now, HEARTBEAT_MS);
  }
};
onTick[WAITING] = function (conn, now) {
  if (now >= conn.due) {
    var waited = now - conn.since;
    if (waited > stats.longestWait) { stats.longestWait = waited; }
    this.connect(conn, now);
  }
};
onTick[RESTING] = function (conn, now) {
  if (now >= conn.due) { enter(conn, IDLE, now, 0); }
};

var machine = {handlers: onTick};
machine.connect = function (conn, now) {
  stats.attempts++;
  conn.attempts++;
  conn.willConnect = chance(linkQuality(now));
  conn.answerAfter = conn.willConnect ? 300 + jitter(3000) : (chance(50) ? 500 + jitter(2000) : CONNECT_TIMEOUT_MS + 1);
  enter(conn, CONNECTING, now, CONNECT_TIMEOUT_MS);
};
machine.retry = function (conn, now) {
  if (conn.attempts >= MAX_ATTEMPTS) {
    stats.rests++;
    enter(conn, RESTING, now, REST_MS);
    return;
  }
  // Wait the back-off plus up to a quarter of it, then double it.
  var wait = conn.backoff + jitter(Math.floor(conn.backoff / 4) + 1);
  conn.backoff = conn.backoff * 2 > BACKOFF_MAX_MS ? BACKOFF_MAX_MS : conn.backoff * 2;
  enter(conn, WAITING, now, wait);
};
machine.step = function (conn, now) {
  this.handlers[conn.state].apply(this, [conn, now]);
};

var connections = [];
for (let id = 0; id < 4; id++) {
  connections.push({id: id, state: IDLE, since: 0, due: 0, attempts: 0, backoff: 0, willConnect: false, answerAfter: 0});
}
let stateTicks = [0, 0, 0, 0, 0];
for (let now = 0; now < 3 * 3600 * 1000; now = now + TICK_MS) {
  for (let k = 0; k < connections.length; k++) {
    let conn = connections[k];
    machine.step(conn, now);
    stateTicks[conn.state] = stateTicks[conn.state] + 1;
  }
}
print("retry_backoff", stats.attempts, stats.connected, stats.timeouts, stats.refused, stats.drops, stats.heartbeats,
      stats.rests, stats.upTicks, stats.longestWait, stateTicks.join(","));
