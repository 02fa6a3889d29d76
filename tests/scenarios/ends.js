// Runs to its end at once.
print("The end");
