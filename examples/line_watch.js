// Something for each of the window's views: prints name:value pairs for the
// plotter, blinks DATA and OUT1 for the timeline, greets on UART1 and echoes
// whatever UART1 brings (type into the UART1 monitor's send box).
GPIO.set(GPIO.POWER, 1);
UART.send(1, "hello from the box\r\n");
Timer.start(1, 200);
var n = 0;
while (true) {
  var ev = Event.get();
  if (ev.msg == Event.TIMER_OUT) {
    n++;
    var t = 20 + 5 * Math.sin(n / 10);
    print("temp:" + Math.round(t * 100) / 100 + " level:" + (n % 20) + "\r\n");
    GPIO.set(GPIO.DATA, n % 2);
    GPIO.set(GPIO.OUT1, (n % 8) < 3 ? 1 : 0);
    if (n % 10 == 0) UART.send(1, "tick " + n + "\r\n");
    Timer.start(1, 200);
  } else if (ev.msg == Event.UART_RECV) {
    UART.send(1, ev.data);
  }
}
