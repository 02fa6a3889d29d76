// The script the debug adapter test drives.
var total = 0;
function add(a, b) {
  var sum = a + b;
  return sum;
}

for (var i = 0; i < 5; i++) {
  total = add(total, i);
}
var box = { name: "box", inner: { depth: 2, list: [1, 2] }, raw: Bytes.create("415a", "hex") };
var shown = "before";

print("shown " + shown);
print("total " + total);
