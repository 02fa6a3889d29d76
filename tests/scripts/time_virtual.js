// Virtual box time: timers fire in box-time order across jumps, Date and
// Box.getTime follow the clock, a busy script moves it, --seed starts
// Math.random. Runs with --clock virtual --seed 7.
var FMT = '%Y-%0M-%0D %0h:%0m:%0s';
var t0 = Date.now();
function stamp() { return Box.getTime().format(FMT) + ' +' + (Date.now() - t0) + 's'; }
print('start', stamp());
print('random', Math.floor(Math.random() * 32768), Math.floor(Math.random() * 32768));

// Made out of order; 5 and 6 are due together and keep the order they were
// made in; 7 is restarted (the later delay wins), 8 is stopped.
Timer.start(4, 43200000);
Timer.start(5, 60000);
Timer.start(6, 60000);
Timer.start(2, 1000);
Timer.start(7, 3000);
Timer.start(7, 7200000);
Timer.start(8, 500);
Timer.stop(8);
Timer.start(3, 0, 30, 0);  // the next hh:30:00
var left = 6;
while (left > 0) {
  var ev = Event.get();
  if (ev.msg == Event.TIMER_OUT) {
    print('timer', ev.id, stamp());
    left--;
  } else if (ev.msg == Event.NET_EVENT) {
    print('net ready', stamp());
  }
}

// A busy script pays for its instructions: two box seconds of work pass
// without a wait, and the timer due meanwhile is there at once afterwards.
Timer.start(9, 1000);
var t1 = Date.now();
while (Date.now() - t1 < 2) {}
print('busy', stamp());
var ev2 = Event.get();
print('after busy', ev2.msg == Event.TIMER_OUT ? 'timer ' + ev2.id : 'event ' + ev2.msg, stamp());

// Box.setTime moves the calendar; the clock keeps running from there.
Box.setTime(2030, 6, 15, 12, 0, 0);
Timer.start(1, 90000);
Event.get();
print('after setTime', stamp());
