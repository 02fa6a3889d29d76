// A CSV-like line: split, join, indexOf and slice.
let line = "";
for (let i = 0; i < 40; i++) { line = line + "f" + i + "=" + (i * 37) % 101 + ","; }
line = line + "end";
let total = 0;
for (let k = 0; k < 60000; k++) {
  let parts = line.split(",");
  let pos = line.indexOf("f" + (k % 40) + "=");
  let field = line.slice(pos, pos + 6);
  let back = parts.join(";");
  total = total + parts.length + pos + field.length + back.length + back.indexOf("end");
}
print("split_join", total);
