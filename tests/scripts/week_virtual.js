// A week of box time in one virtual run (--clock virtual --timeout 604800):
// a reading every midnight and a tally every six hours, until the timeout
// stops the run at the week's last moment.
var FMT = '%Y-%0M-%0D %0h:%0m:%0s';
Timer.start(1, 0, 0, 0);    // the next 00:00:00
Timer.start(2, 21600000);   // six hours
var tallies = 0;
while (true) {
  var ev = Event.get();
  if (ev.msg != Event.TIMER_OUT) continue;
  if (ev.id == 1) {
    print('midnight', Box.getTime().format(FMT), 'tallies', tallies);
    Timer.start(1, 0, 0, 0);
  } else {
    tallies++;
    Timer.start(2, 21600000);
  }
}
