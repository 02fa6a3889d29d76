// die stops the script with its message and the line it was called on.
print("start");
var reason = "boom";
die(reason);
print("not reached");
