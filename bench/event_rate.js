// Records and sends in a tight loop: what a run pays per Event.get and per
// UART.send (UART1 has no host port here, so sends cost only the call).
var sends = 0;
while (sends < 1000000) {
  UART.send(1, "x");
  sends = sends + 1;
}
var timers = 0;
Timer.start(1, 1);
while (timers < 1000) {
  var ev = Event.get();
  if (ev.msg == Event.TIMER_OUT) {
    timers = timers + 1;
    Timer.start(1, 1);
  }
}
print("sends", sends, "timers", timers);
