// Greets, shows the box's identity and clock, and blinks the DATA LED three
// times with a timer before it ends.
print("Hello from box " + Box.sn() + ", model " + Box.model());
print("Box time: " + Date.create().format("%Y-%0M-%0D %0h:%0m:%0s"));

var blinks = 0;
Timer.start(1, 300);
while (blinks < 6) {
  var ev = Event.get();
  if (ev.msg == Event.TIMER_OUT) {
    blinks = blinks + 1;
    GPIO.set(GPIO.DATA, blinks % 2);
    Timer.start(1, 300);
  }
}
print("Done.");
