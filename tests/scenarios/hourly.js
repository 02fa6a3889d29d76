// A meter read every ten minutes of box time, for the virtual-time cases;
// IN1 changes are reported with the box time they came at.
GPIO.listen(GPIO.IN1);
var n = 0;
Timer.start(1, 600000);
while (true) {
  var ev = Event.get();
  var now = Box.getTime().format('%0h:%0m:%0s');
  if (ev.msg == Event.TIMER_OUT) {
    n++;
    print(now, 'reading', n, Math.floor(Math.random() * 100));
    Timer.start(1, 600000);
  } else if (ev.msg == Event.PIO_CHANGE) {
    print('IN1 is', ev.level, 'at', now);
  }
}
