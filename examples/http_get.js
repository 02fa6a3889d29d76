// Fetches a page over HTTP/1.1 on socket 1 and prints the status, the header
// fields and the body (header names keep the server's spelling).
var HOST = 'localhost';
var PORT = 8080;
var SOCK = 1;

// Net.close posts no event of its own: the loop ends on `done`, not on a
// CONN_CLOSE that would never come.
var done = false;
var parser = Packet.HTTP.Parser.create(function(r) {
  print('status', r.code);
  for (var name in r.header) print(name + ':', r.header[name]);
  if (typeof r.body == 'string') print(r.body);
  if (r.truncated) print('(the page was longer than the parser)');
  Net.close(SOCK);
  done = true;
}, 8192);  // room for the header block and a small page

Net.init();
while (!done) {
  var ev = Event.get();
  if (ev.msg != Event.NET_EVENT) continue;
  if (ev.event == Net.READY) Net.connect(SOCK, HOST, PORT);
  else if (ev.event == Net.CONN_OK) Net.send(SOCK, Packet.HTTP.packet('GET', HOST, '/', '', '', 0));
  else if (ev.event == Net.RECV) parser.parse(ev.data);
  else if (ev.event == Net.CONN_FAIL) { print('cannot connect to', HOST); break; }
  else if (ev.event == Net.CONN_CLOSE) { print('closed before the answer'); break; }
}
