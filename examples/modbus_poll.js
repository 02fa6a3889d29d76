// Polls a Modbus RTU slave on UART1 every two seconds: reads holding registers
// 0..3 of slave 1 and prints them. Connect UART1 to the device (9600 8N1).
var SLAVE = 1;
var READ_HOLDING = 3;
var COUNT = 4;

UART.open(1, 9600);

var parser = Packet.Modbus.Parser.create(function(frame) {
  if (frame.addr != SLAVE) return;
  if (frame.cmd == (READ_HOLDING | 0x80)) {
    print('slave error', frame.data[0]);
    return;
  }
  if (frame.cmd != READ_HOLDING) return;
  // data = byte count, then the registers high byte first
  var line = 'registers:';
  for (var i = 0; i < frame.data[0] / 2; i++) line = line + ' ' + frame.data.geti(1 + i * 2, '2b');
  print(line);
});

function poll() {
  UART.send(1, Packet.Modbus.packet(SLAVE, READ_HOLDING, 0, COUNT));
  Timer.start(1, 2000);
}

poll();
while (true) {
  var ev = Event.get();
  if (ev.msg == Event.UART_RECV && ev.port == 1) parser.parse(ev.data);
  else if (ev.msg == Event.TIMER_OUT && ev.id == 1) poll();
}
