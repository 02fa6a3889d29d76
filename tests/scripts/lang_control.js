// switch falls through until break; a string never matches a numeric case.
function pick(v) {
  var r = "";
  switch (v) {
    case 1: r += "a";
    case 2: r += "b";
    case 3: r += "c"; break;
    default: r += "d";
  }
  return r;
}
print(pick(1), pick(2), pick("2"), pick(9));
// for-in visits the newest property first.
var obj = {};
obj.a = 1;
obj.b = 2;
obj.c = 3;
var names = "";
for (var k in obj) { names += k; }
print(names);
// Loops with continue and break.
var sum = 0;
for (var n = 0; n < 10; n++) {
  if (n % 2 == 1) { continue; }
  if (n > 6) { break; }
  sum += n;
}
var w = 0;
while (w < 5) { w++; }
print(sum, w);
// Names resolve in the caller's scopes before the global object.
var level = "global";
function show() { return level; }
function inner() { var level = "caller"; return show(); }
print(show(), inner());
// this is the object a method was fetched from; apply sets it explicitly.
var counter = {count: 10, add: function (d) { this.count += d; return this.count; }};
print(counter.add(5));
var other = {count: 100};
print(counter.add.apply(other, [1]), other.count, counter.count);
function kind() { return typeof this; }
print(kind(), kind.apply(counter, []));
// Missing arguments are undefined, extra ones are ignored.
function two(a, b) { return typeof b; }
print(two(1), two(1, 2, 3));
// Recursion.
function fact(n) { if (n < 2) { return 1; } return n * fact(n - 1); }
print(fact(10));
