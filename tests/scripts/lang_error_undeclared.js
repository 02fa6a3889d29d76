// Reading a name that was never declared stops the script.
var known = 1;
print(known);
print(unknown);
