// A telemetry record through JSON and back, the tolerant reader, and a
// string escape the reader refuses.
var rec = {id: 7, site: {name: 'n"q', code: -3}, tags: ['a', 1.25, false, null], blob: Bytes.create(2)};
var text = JSON.stringify(rec);
print(text);
var back = JSON.parse(text);
print(back.site.name, back.site.code, back.tags, back.blob);
print(JSON.stringify(JSON.parse('{id: 1 list: [1 2 3,], "k": "a\\tb"}')));
print(JSON.parse('[1, 2'), JSON.parse(''), JSON.parse('7 trailing'));
var loop = {name: 'self'};
loop.me = loop;
print(JSON.stringify(loop));
print(JSON.parse('"\\u0041"'));
