var a = []; a[100] = 1; a.splice(0, 0, 5); var o = {}; for (var i = 0; i < 50; i++) o["k" + i] = i; print(JSON.stringify(o), Coder.num(1.5, "%5.2f"));
