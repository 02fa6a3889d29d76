// The script the window attach test debugs. The register area outlives a
// run, so each run can tell how many runs before it reached their end.
var finished = Reg.geti(0);
var count = 0;
for (var round = 1; round <= 3; round++) {
  Timer.start(1, 50);
  Event.get();
  count = count + round;
  print("round " + round);
}
Reg.seti(finished + 1, 0);
print("count " + count + " after " + finished);
