// Parsing a line of fields: indexOf, slice, parseInt, charCodeAt.
let line = "T=23;H=45;P=1013;W=7;D=180;R=0;";
let sum = 0;
for (let i = 0; i < 60000; i++) {
  let pos = 0;
  while (pos < line.length) {
    let eq = line.indexOf("=", pos);
    let end = line.indexOf(";", eq);
    let key = line.slice(pos, eq);
    let value = parseInt(line.slice(eq + 1, end));
    sum = sum + value + key.charCodeAt(0);
    pos = end + 1;
  }
}
print("parse_fields", sum);
