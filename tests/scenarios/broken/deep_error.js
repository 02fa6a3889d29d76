// Fails two calls deep, so its error spans three lines.
function inner() {
  return 1 + "x";
}
function outer() {
  return inner();
}
print("deep", outer());
