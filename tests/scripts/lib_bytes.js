// A sensor frame decoded and re-encoded with Bytes: struct formats, number
// codes with word-swapped layouts, sub and copy, then a failing write.
var frame = Bytes.create('a55a0102c8004142000000003fc00000', 'hex');
var fmt = ['head', '2b', 'id', '1b', 'kind', '1b', 'temp', '2l', 'name', 's6', 'gain', 'fb'];
var rec = frame.getv(fmt);
print('head', rec.head, 'id', rec.id, 'temp', rec.temp, 'name', rec.name, 'gain', rec.gain);
rec.temp = rec.temp + 1;
rec.name = 'north!';
frame.setv(fmt, rec);
print(frame.hex(true));
var w = Bytes.create(8);
w.seti(0x11223344, 0, 'i3412');
w.seti(-2, 4, '4b');
print(w.hex(), w.geti(0, 'i3412') == 0x11223344, w.geti(4, '4b'));
var part = frame.sub(6, 6);
print(part.gets(), part.length, part[0]);
frame.copy(frame, 1, 4, 0);
print(frame.sub(0, 6).hex());
frame[0] = 511;
print(frame[0]);
frame.seti(1, 15, '2b');
print('not reached');
