// String building from pieces, then searching and cutting the result.
let total = 0;
for (let k = 0; k < 6000; k++) {
  let s = "";
  for (let i = 0; i < 60; i++) { s = s + "<" + i + ":" + (i * k) % 97 + ">"; }
  total = total + s.length + s.indexOf("<59:") + s.slice(5, 30).length + s.indexOf("zz");
}
print("string_build", total);
