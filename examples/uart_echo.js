// Echoes whatever arrives on UART1 back to the sender and counts the bytes.
// Without hardware: corvane-run --uart 1=pty examples/uart_echo.js, then
// attach a terminal program to the path it prints.
var total = 0;

print('uart echo on UART1, 115200 8N1');
while (true) {
  var ev = Event.get();
  if (ev.msg != Event.UART_RECV || ev.port != 1) continue;
  UART.send(1, ev.data);
  total = total + ev.data.length;
  print('echoed', ev.data.length, 'bytes,', total, 'in all');
}
