// A meter read every ten minutes of box time, each reading followed by
// about 0.15 s of box time's work (more than a Stop's grace) before the
// next wait: a Stop that answers the reading meets the script busy.
Timer.start(1, 600000);
var n = 0;
while (true) {
  if (Event.get().msg != Event.TIMER_OUT) continue;
  n++;
  print(Box.getTime().format('%0h:%0m:%0s'), 'reading', n);
  var sum = 0;
  for (var i = 0; i < 100000; i++) sum += i;
  Timer.start(1, 600000);
}
