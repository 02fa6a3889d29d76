// Stop reaches a script that never waits: an endless loop.
print("spinning");
var n = 0;
while (true) n = n + 1;
