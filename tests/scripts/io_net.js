// Net without a modem: fixed answers, and socket calls before Net.init and
// after Net.shutdown reported as events instead of touching missing sockets.
print('csq', Net.csq(), 'ip', Net.ip(), 'connected', Net.isConnected(3));
print('expired', Net.recvExpired(0), Net.sendExpired(3), 'sync', Net.syncTime('pool', 123, 3));
print('codes', Net.ERROR, Net.READY, Net.CONN_OK, Net.CONN_FAIL, Net.CONN_CLOSE, Net.SEND_OK,
      Net.SEND_FAIL, Net.RECV, Net.TIME);
print('update', Net.updateFW('http://x/fw.bin', 1234), Net.updateJS('http://x/a.js', 1));

Net.connect(0, 'localhost', 9, 'udp');
Net.tcp(1, 'localhost', 9);
Net.send(2, 'lost');
Net.close(3);
for (var i = 0; i < 3; i++) {
  var ev = Event.get();
  print('event', ev.msg, ev.event, ev.id, typeof ev.data);
}

// A UDP socket opens at once; a second open of the same id does nothing.
Net.init();
Net.connect(0, '127.0.0.1', 9, 'udp');
Net.connect(0, '127.0.0.1', 9, 'udp');
Net.send(0, '');
var ev = Event.get();
print('udp', ev.event, ev.id);
ev = Event.get();
print('empty send', ev.event, ev.id);
Net.shutdown();
Net.send(0, 'after shutdown');
ev = Event.get();
print('after shutdown', ev.event, ev.id);

Net.connect(4, 'localhost', 9);
