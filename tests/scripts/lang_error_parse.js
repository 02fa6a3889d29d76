// A syntax error stops the script before it runs: one line, no trace.
print("never printed");
var x = ;
