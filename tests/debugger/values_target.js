// Values as the variables view shows them: a stray byte, long Bytes and arrays.
var stray = "ok\xFF";
var bytes = Bytes.create(300);
var list = [];
for (var i = 0; i < 250; i++) list[i] = i * 2;
print("ready\r\n");
