// Fetches a page over HTTP/1.1 on socket 1 and prints the status, two header
// fields and the body.
var HOST = 'localhost';
var PORT = 8080;
var SOCK = 1;

var parser = Packet.HTTP.Parser.create(function(r) {
  print('status', r.code);
  print('content type', r.header['Content-Type']);
  print('length', r.header['Content-Length']);
  if (typeof r.body == 'string') print(r.body);
  Net.close(SOCK);
});

Net.init();
while (true) {
  var ev = Event.get();
  if (ev.msg != Event.NET_EVENT) continue;
  if (ev.event == Net.READY) Net.connect(SOCK, HOST, PORT);
  else if (ev.event == Net.CONN_OK) Net.send(SOCK, Packet.HTTP.packet('GET', HOST, '/', '', '', 0));
  else if (ev.event == Net.RECV) parser.parse(ev.data);
  else if (ev.event == Net.CONN_FAIL) { print('cannot connect to', HOST); break; }
  else if (ev.event == Net.CONN_CLOSE) break;
}
