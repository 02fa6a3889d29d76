// Recursion with two parameters: a depth-first count (Ackermann-like tree walk).
function count(depth, width) {
  if (depth == 0) { return 1; }
  let total = 1;
  for (let i = 0; i < width; i++) {
    total = total + count(depth - 1, width);
  }
  return total;
}
function hanoi(n, from, to, via) {
  if (n == 0) { return 0; }
  return hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from);
}
print("recursion", count(10, 4), hanoi(21, 1, 3, 2));
