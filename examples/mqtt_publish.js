// Publishes a telemetry reading to an MQTT broker every ten seconds over
// socket 0, answers the broker's keep-alive and prints what comes back.
var BROKER = 'localhost';
var PORT = 1883;
var TOPIC = 'corvane/telemetry';
var SOCK = 0;
var Q = Packet.MQTT;
var packetId = 1;
var count = 0;

var parser = Q.Parser.create(function(p) {
  if (p.type == Q.CONNACK) {
    print('connected, code', p.code);
    Net.send(SOCK, Q.subscribe(packetId++, TOPIC, 1));
    Timer.start(1, 1000);
  } else if (p.type == Q.SUBACK) {
    print('subscribed, granted qos', p.code[0]);
  } else if (p.type == Q.PUBLISH) {
    print('message on', p.topic, typeof p.body == 'bytes' ? p.body.gets() : '');
    if (p.qos == 1) Net.send(SOCK, Q.puback(p.id));
  } else if (p.type == Q.PUBACK) {
    print('broker acknowledged', p.id);
  } else if (p.type == Q.PINGRESP) {
    print('ping answered');
  }
});

Net.init();
while (true) {
  var ev = Event.get();
  if (ev.msg == Event.NET_EVENT) {
    if (ev.event == Net.READY) Net.connect(SOCK, BROKER, PORT);
    else if (ev.event == Net.CONN_OK) Net.send(SOCK, Q.connect('corvane-' + Box.sn(), 60));
    else if (ev.event == Net.RECV) parser.parse(ev.data);
    else if (ev.event == Net.CONN_FAIL || ev.event == Net.CONN_CLOSE) {
      print('connection lost, retrying');
      Net.close(SOCK);
      Timer.start(2, 5000);
    }
  } else if (ev.msg == Event.TIMER_OUT) {
    if (ev.id == 1) {
      count++;
      var reading = JSON.stringify({ sn: Box.sn(), count: count });
      Net.send(SOCK, Q.publish(TOPIC, reading, 1, packetId++));
      if (count % 3 == 0) Net.send(SOCK, Q.ping());
      Timer.start(1, 10000);
    } else if (ev.id == 2) {
      Net.connect(SOCK, BROKER, PORT);
    }
  }
}
