var hits = 0;
function count(x) {
  hits += x;
}
for (var i = 0; i < 3; i++) {
  count(i);
}
if (hits > 100) {
  print("never");
  hits = 0;
}
print("hits " + hits);
