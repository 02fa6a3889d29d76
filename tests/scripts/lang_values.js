// Display forms of values as print shows them: every value is followed by a space.
print(3, -2.5, 0.1, 123.456, 2.0, 1e3, 0.5, -7);
print(1 / 3, -1 / 3, 100.25, 0.000001);
print(true, false, null, undefined);
print("text", "", "end");
print([1, "a", null], [], [[1, 2], 3]);
print({}, {a: 1}, Bytes.create(2));
print(NaN, 0 / 0, isNaN(0 / 0), isNaN("abc"));
print(typeof 1, typeof "s", typeof true, typeof null, typeof undefined);
print(typeof [], typeof {}, typeof print, typeof function () {}, typeof Bytes.create(1));
// Truthiness: empty containers are true, the empty string and NaN are false.
print(![], !{}, !Bytes.create(1), !"", !(0 / 0), !0, !"0");
// print stops at a zero byte; the log shows other bytes outside ASCII as hex.
print(chr(0) + "x", chr(200), "a" + chr(9) + "b");
print();
