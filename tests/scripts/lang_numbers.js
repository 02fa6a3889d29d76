// Numbers between text and value in both directions. This case also runs
// under a comma-decimal locale (LC_ALL=de_DE.UTF-8), with the same log.
var x = 1.5;
print(x, 0.25 + 0.5, 3 / 2, -2.5e-3, 123456789.125, 1e21);
print(parseFloat("2.75"), parseFloat(" -0.5e1x"), parseFloat("1,5"));
print(JSON.parse("[3.5]")[0], JSON.stringify({a: 7 / 2}));
print((2.5).toFixed(2), (1 / 3).toFixed(5), "n=" + 1.25);
print(Coder.num(42.5, "%lf"), Coder.num(3.75, "%.1f"), Coder.num(0.5, "%g"), Coder.num(42, "%hd"), Coder.num(42, "%%d"));
var o = {};
o[0.5] = "half";
for (var k in o) print(k, o[k]);
