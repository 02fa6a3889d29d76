// Many small calls with four parameters and two locals.
function mix(a, b, c, d) {
  let s = a * 3 + b;
  let t = c - d;
  return (s + t) % 10007;
}
let acc = 0;
for (let i = 0; i < 1200000; i++) {
  acc = mix(acc, i, i % 13, 5);
}
print("calls", acc);
