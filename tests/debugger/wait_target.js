// Waits for an event that never comes, as most box scripts spend their time.
print("waiting\r\n");
var ev = Event.get();
