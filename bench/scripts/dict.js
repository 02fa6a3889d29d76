// An object used as a dictionary: thousands of keys set, then read back.
let hits = 0;
for (let round = 0; round < 100; round++) {
  let map = {};
  for (let i = 0; i < 5000; i++) { map["dev" + i] = i * 2; }
  for (let i = 0; i < 5000; i++) { hits = hits + map["dev" + (4999 - i)]; }
  map["dev17"] = map["dev17"] + 1;
  hits = hits + map["dev17"];
}
print("dict", hits);
