// Splitting a line protocol, rebuilding it with splice and join, and the
// array display form that print uses.
var line = 'T=21.5;H=40;P=1013;;end';
var parts = line.split(';');
print(parts.length, parts);
var keys = [];
for (var i = 0; i < parts.length; i++) {
  var p = parts[i];
  var eq = p.indexOf('=');
  if (eq > 0) keys.push(p.slice(0, eq));
}
print(keys.join('|'), keys.length);
var removed = parts.splice(1, 2, 'X=1');
print(removed, parts);
print(parts.join(' + '), line.at(-1), line.charCodeAt(0), line[2]);
var nested = [1, [2, [3, 'x']], null];
print(nested);
print('abc'.slice(-2), 'abc'.split('').length, 'a,b,c'.split(',', 2));
print(line.indexOf(7));
