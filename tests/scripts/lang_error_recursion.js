// Endless recursion ends with a script error instead of exhausting memory.
var depth = 0;
function down() {
  depth++;
  return down();
}
down();
