// The box of bench/virtual_day.sh: reads the meter on UART1 every 10 s and
// publishes the last reading to the broker every 60 s (reconnecting when the
// connection is gone). Prints one line per reading and per publish.
var Q = Packet.MQTT;
var SOCK = 0;
var last = 0;
var up = false;
UART.open(1, 9600);
var meter = Packet.Modbus.Parser.create(function(frame) {
  if (frame.addr == 1 && frame.cmd == 3) {
    last = frame.data.geti(1, '2b');
    print('reading', last);
  }
});
function read() {
  UART.send(1, Packet.Modbus.packet(1, 3, 0, 4));
  Timer.start(1, 10000);
}
Net.init();
read();
Timer.start(2, 60000);
while (true) {
  var ev = Event.get();
  if (ev.msg == Event.UART_RECV) meter.parse(ev.data);
  else if (ev.msg == Event.TIMER_OUT && ev.id == 1) read();
  else if (ev.msg == Event.TIMER_OUT && ev.id == 2) {
    Timer.start(2, 60000);
    if (up) Net.send(SOCK, Q.publish('corvane/meter', '' + last, 0));
    else Net.connect(SOCK, 'broker.local', 1883);
    print('publish', up);
  } else if (ev.msg == Event.NET_EVENT) {
    if (ev.event == Net.CONN_OK) {
      up = true;
      Net.send(SOCK, Q.connect('bench', 600));
    } else if (ev.event == Net.CONN_FAIL || ev.event == Net.CONN_CLOSE) {
      up = false;
      Net.close(SOCK);
    }
  }
}
