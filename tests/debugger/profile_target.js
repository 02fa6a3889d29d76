function heavy() {
  var s = 0;
  for (var i = 0; i < 30000; i++) s += i;
  return s;
}
function light() {
  var s = 0;
  for (var i = 0; i < 10000; i++) s += i;
  return s;
}
print(heavy() + light());
