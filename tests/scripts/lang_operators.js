// Remainder, division, shifts and bitwise operators follow the box's rules.
print(5 % 3, -5 % 3, 5 % -3, 5.5 % 2, 5 % 0.5);
print(1 / 0, -1 / 0, 7 / 2, 0.5 * 4);
print(1 << 64, 1 << 256, -1 >>> 28, -16 >> 2, 6 & 3, 6 | 3, 6 ^ 3, ~5);
// + joins strings only with a string on the left.
print("a" + 1.5, "n=" + 3, "ab" + "cd", "x" + 10.50, "long string " + "joined");
// Comparison reads numbers only: strings compare false.
print("a" < "b", "b" > "a", 1 < 2, 2 <= 2, 3 >= 4);
// Equality compares number bits and string bytes; no conversions.
print(0 == -0, 1 == 1.0, NaN == NaN, "ab" == "a" + "b", 1 == "1", null == undefined);
var o = {};
var p = {};
print(o == o, o == p, o != p, o === o);
// Compound assignment yields the value before the assignment.
var x = 1;
print(x += 2, x);
var i = 5;
print(i++, i, ++i, i--, --i);
var s = "a";
s += "b";
var t = {n: 1};
print(s, t.n += 4, t.n, t.n++, t.n);
// Unary operators.
print(-(3), +"a", -"a", !!"x");
