// Polls the world's meter and reads its noisy input: twenty answers, each
// printed with the input's value at that moment.
UART.open(1, 9600);
var answers = 0;
var parser = Packet.Modbus.Parser.create(function(frame) {
  answers++;
  print('answer', answers, frame.data.geti(1, '2b'), 'ADC1', ADC.get(1));
});
function poll() {
  UART.send(1, Packet.Modbus.packet(1, 3, 0, 1));
  Timer.start(1, 500);
}
poll();
while (answers < 20) {
  var ev = Event.get();
  if (ev.msg == Event.UART_RECV) parser.parse(ev.data);
  else if (ev.msg == Event.TIMER_OUT) poll();
}
