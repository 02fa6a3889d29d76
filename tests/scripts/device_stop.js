// Stop (here the runner's time limit) while the script waits for an event.
print("waiting");
Timer.start(1, 60000);
Event.get();
print("not reached");
