// A run-time error reports its line, then the line of every call on the way out.
function inner(v) {
  return 1 + v;
}
function outer(v) {
  return inner(v);
}
print("before");
outer("x");
print("not reached");
