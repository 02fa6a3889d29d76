// While the run is stopped at a breakpoint the box keeps living: timer 1
// runs out during the stop, so its event comes before that of timer 2,
// which is armed after the stop and runs out sooner.
Timer.start(1, 200);
var paused = true;
Timer.start(2, 100);
print("first " + Event.get().id);
print("second " + Event.get().id);
