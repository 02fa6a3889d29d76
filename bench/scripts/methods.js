// Method calls on objects that share their methods through a prototype.
let proto = {
  reset: function () { this.value = 0; this.count = 0; },
  add: function (v) { this.value = this.value + v; this.count = this.count + 1; return this; },
  mean: function () { return this.count == 0 ? 0 : (this.value - this.value % this.count) / this.count; }
};
let sensors = [];
for (let i = 0; i < 8; i++) {
  let s = Object.create(proto);
  s.reset();
  sensors.push(s);
}
let total = 0;
for (let i = 0; i < 640000; i++) {
  let s = sensors[i % 8];
  s.add(i % 100);
  total = total + s.mean();
}
print("methods", total);
