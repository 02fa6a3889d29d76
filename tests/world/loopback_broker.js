// A box on the world's broker while host programs use the same broker on
// the loopback: it publishes a retained status and a reading at each QoS,
// takes what the host publishes under host/, and ends once a host client's
// will has reached it.
var PORT = 1883;  // the test puts the world's port here
var SOCK = 0;
var Q = Packet.MQTT;
var id = 1;
var n = 0;
var done = false;

var parser = Q.Parser.create(function(p) {
  if (p.type == Q.CONNACK) {
    Net.send(SOCK, Q.subscribe(id++, 'host/#', 1));
    Net.send(SOCK, Q.publish('box/status', 'online', 1, id++, 0, 1));
    Timer.start(1, 100);
  } else if (p.type == Q.PUBLISH) {
    print('got', p.topic, p.body.gets());
    if (p.qos == 1) Net.send(SOCK, Q.puback(p.id));
    if (p.topic == 'host/will') done = true;
  } else if (p.type == Q.PUBREC) {
    Net.send(SOCK, Q.pubrel(p.id));
  }
});

Net.init();
while (!done) {
  var ev = Event.get();
  if (ev.msg == Event.NET_EVENT) {
    if (ev.event == Net.READY) Net.connect(SOCK, 'localhost', PORT);
    else if (ev.event == Net.CONN_OK) Net.send(SOCK, Q.connect('box', 60));
    else if (ev.event == Net.RECV) parser.parse(ev.data);
  } else if (ev.msg == Event.TIMER_OUT) {
    n++;
    for (var q = 0; q < 3; q++) Net.send(SOCK, Q.publish('box/q' + q, 'reading ' + n, q, q > 0 ? id++ : 0));
    Timer.start(1, 100);
  }
}
Net.close(SOCK);
