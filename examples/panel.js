// Drives the panel: lights POWER, blinks DATA every half second, mirrors
// input 1 onto output 1 and reports every click. Stop it with the Stop button.
GPIO.set(GPIO.POWER, 1);
GPIO.listen(GPIO.IN1);
print("panel demo: click IN1 to switch OUT1");
Timer.start(1, 500);
var on = 0;
while (true) {
  var ev = Event.get();
  if (ev.msg == Event.TIMER_OUT) {
    on = 1 - on;
    GPIO.set(GPIO.DATA, on);
    Timer.start(1, 500);
  } else if (ev.msg == Event.PIO_CHANGE) {
    GPIO.set(GPIO.OUT1, ev.level);
    print("IN1 is now", ev.level);
  }
}
