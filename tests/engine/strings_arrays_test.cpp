// String and array members, and the joined display form of arrays.
#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

using StringMembers = ScriptTest;

TEST_F(StringMembers, ReadAndSearch) {
  const EvalCase cases[] = {
      {"'hello'.length", "5"},
      {"'hello'[1]", "e"},
      {"'hello'[5]", "undefined"},
      {"'hello'.charCodeAt(0)", "104"},
      {"'hello'.at(-1)", "111"},
      {"'hello'.at(-9)", "104"},
      {"'hello'.at(9)", "undefined"},
      {"'hello'.at('x')", "error 3: index should be a number, string given"},
      {"'hello'.at()", "error 3: missing argument index"},
      {"'hello'.indexOf('l')", "2"},
      {"'hello'.indexOf('l', 3)", "3"},
      {"'hello'.indexOf('z')", "-1"},
      {"'hello'.indexOf('', 9)", "5"},
      {"'hello'.indexOf('h', -4)", "0"},
      {"'hello'.indexOf(1)", "error 3: searchValue should be a string, number given"},
      {"'hello'.indexOf('l', 'x')", "error 3: fromIndex should be a number, string given"},
      {"'hello'.slice(1, 3)", "el"},
      {"'hello'.slice(-3)", "llo"},
      {"'hello'.slice(3, 1)", ""},
      {"'hello'.slice(1, -1)", "ell"},
      {"'hello'.slice()", "error 3: missing argument beginSlice"},
      {"'hello'.slice(0, 'x')", "error 3: endSlice should be a number, string given"},
  };
  expect_all(cases);
}

// A method read by name is remembered by the name's value: the same name
// made at run time, a collection moving the names, and a key that is no name
// all still read what they did.
TEST_F(StringMembers, MethodsByNameValue) {
  EXPECT_EQ(eval("var k = 'index' + 'Of'; var r = ''; for (var i = 0; i < 3; i++) {"
                 " var junk = ''; for (var j = 0; j < 30; j++) junk = junk + 'pad' + j; gc();"
                 " r = r + 'abcabc'[k]('c', i + 2) + 'abc'.indexOf('b') + 'xyz'.slice(1) + 'abcd'.at(1) + typeof 'ab'.split; } r"),
            "21yz98foreign_ptr51yz98foreign_ptr51yz98foreign_ptr");
  const EvalCase cases[] = {
      {"var u; 'abc'[u]", "error 3: type error"},
      {"'abc'['index' + 'Ofx']", "error 3: type error"},
  };
  expect_all(cases);
}

TEST_F(StringMembers, Split) {
  const EvalCase cases[] = {
      {"var p = 'a,b,,c'.split(','); '' + p.length + ':' + p.join('|')", "4:a|b||c"},
      {"'a,b'.split(',', 1).join('|')", "a"},
      {"'a,b'.split(',', 0).length", "0"},
      {"'a,b'.split(',', -4).length", "0"},
      {"'abc'.split('').join('|')", "a|b|c"},
      {"'abc'.split('', 2).join('|')", "a|b"},
      {"var p = ''.split(','); '' + p.length + ':' + typeof p[0] + ':' + p[0].length", "1:string:0"},
      {"''.split('').length", "0"},
      {"'a--b--'.split('--').length", "3"},
      {"'abc'.split(1)", "error 3: separator should be a string, number given"},
      {"'abc'.split('b', 'x')", "error 3: howmany should be a number, string given"},
  };
  expect_all(cases);
  // 300 separators make 301 pieces, but a split never yields more than 256.
  EXPECT_EQ(eval("var s = ''; for (var i = 0; i < 300; i++) s = s + i + ','; var p = s.split(',');"
                 "'' + p.length + ':' + p[255]"),
            "256:255");
  EXPECT_EQ(eval("var s = ''; for (var i = 0; i < 300; i++) s = s + 'x'; s.split('', 999).length"), "256");
}

// Split reads its text from the string pool while each piece it makes grows
// that pool: with the pool trimmed to its contents, the first long piece
// moves it, and every later piece must still come from the text.
TEST_F(StringMembers, SplitWhilePiecesMoveThePool) {
  ASSERT_EQ(eval("var f = ''; for (var i = 0; i < 1000; i++) f = f + 'x';"
                 "var s = ''; for (var i = 0; i < 200; i++) s = s + f + i + ','; s.length"),
            "200690");
  collect(e_, true);
  EXPECT_EQ(eval("var p = s.split(','); var ok = p.length == 201;"
                 "for (var i = 0; i < 200; i++) if (p[i] != f + i) ok = false; (ok ? 'same' : 'differ') + ':' + p.join(',').length"),
            "same:1151");
}

using ArrayMembers = ScriptTest;

TEST_F(ArrayMembers, PushAndJoin) {
  const EvalCase cases[] = {
      {"var a = [1, 2, 3]; a.push(4, 5)", "5"},
      {"'' + a.length + ':' + a.join('-')", "5:1-2-3-4-5"},
      {"[].join(',')", ""},
      {"[1, 'a', null, undefined, [2, 3]].join(';')", "1;a;null;undefined;2,3"},
      {"[1, 2].join()", "error 3: missing argument separator"},
      {"[1, 2].join(0)", "error 3: separator should be a string, number given"},
      {"var h = []; h[3] = 'x'; h.join('.')", "undefined.undefined.undefined.x"},
      {"[[1, 'a', null]].join('')", "1,a,null"},
      {"[].push()", "0"},
      {"var h = []; h[10] = 1; '' + h.push('a', 'b') + ':' + h[12]", "13:b"},
      {"var z = []; z['05'] = 1; '' + z.push(9, 8) + ':' + z[6] + ':' + z.length", "8:9:8"},
      // Elements up to 99999 have five-byte names; from 100000 on they are longer.
      {"var b = []; b[99999] = 0; '' + b.push(7, 8) + ':' + b[100000] + ':' + b['99999'] + ':' + b['100000']",
       "100002:7:0:7"},
      {"var o = {p: [].push}; o.p(1)", "error 3: this should be a array, object given"},
      {"var p = [].push; p(1)", "error 3: this should be a array, undefined given"},
      {"var q = [1]; '' + q.push.apply(q, [2, 3]) + ':' + q.join(',')", "3:1,2,3"},
  };
  expect_all(cases);
}

TEST_F(ArrayMembers, JoinStopsBeforeTheRoomRunsOut) {
  // 100 elements of 20 characters: the first 52 fit (1,091 bytes).
  EXPECT_EQ(eval("var a = []; for (var i = 0; i < 100; i++) a.push('aaaaaaaaaaaaaaaaaaaa');"
                 "var j = a.join(','); '' + j.length + ':' + j.split(',').length"),
            "1091:52");
  // Each element keeps at most 127 bytes of its display form.
  EXPECT_EQ(eval("var s = ''; for (var i = 0; i < 200; i++) s = s + 'y'; [s, 'z'].join('+').length"), "129");
  // After 47 + 8 x 128 bytes exactly 129 bytes of room are left: separator
  // plus 128 is not below that, so the ninth long element is left out.
  EXPECT_EQ(eval("var s = ''; for (var i = 0; i < 127; i++) s = s + 'y'; var a = [s.slice(0, 47)];"
                 "for (var i = 0; i < 9; i++) a.push(s); a.join(',').length"),
            "1071");
  // A separator too long for the room left stops the join after element 0.
  EXPECT_EQ(eval("var sep = ''; for (var i = 0; i < 1100; i++) sep = sep + '-'; [1, 2].join(sep)"), "1");
}

TEST_F(ArrayMembers, SpliceShapes) {
  const EvalCase cases[] = {
      {"var a = [0, 1, 2, 3, 4]; var r = a.splice(1, 2); r.join(',') + '|' + a.join(',') + '|' + a.length",
       "1,2|0,3,4|3"},
      {"a = [0, 1, 2, 3, 4]; r = a.splice(1, 0, 'x', 'y'); '' + r.length + '|' + a.join(',')", "0|0,x,y,1,2,3,4"},
      {"a = [0, 1, 2, 3, 4]; r = a.splice(-2); r.join(',') + '|' + a.join(',')", "3,4|0,1,2"},
      {"a = [0, 1, 2, 3, 4]; r = a.splice(1, 3, 'x'); r.join(',') + '|' + a.join(',')", "1,2,3|0,x,4"},
      {"a = [0, 1, 2]; r = a.splice(1, 1, 'x', 'y', 'z'); r.join(',') + '|' + a.join(',')", "1|0,x,y,z,2"},
      {"a = [0, 1, 2]; r = a.splice(9, -3, 'e'); '' + r.length + '|' + a.join(',')", "0|0,1,2,e"},
      {"a = [0, 1, 2]; r = a.splice(0, 99); r.join(',') + '|' + a.length", "0,1,2|0"},
      {"[1].splice('x')", "error 3: start should be a number, string given"},
      {"[1].splice(0, 'x')", "error 3: deleteCount should be a number, string given"},
  };
  expect_all(cases);
}

// Splice shifts every element by making its cell anew at the new number in
// the order an element-by-element shift makes them, so for-in sees the
// properties in the order it always did (rows: keys | array | keys of the
// result | result), with and without the element index (5 properties).
TEST_F(ArrayMembers, SpliceKeepsThePropertyOrder) {
  const char* script = R"(
function keys(o) { var s = ""; for (var k in o) { s += k + " "; } return s; }
function mk(n) { var a = []; for (var i = 0; i < n; i++) { a.push(i); } a.tag = "t"; return a; }
var cases = [[12, 0, 1, 0], [12, 3, 2, 0], [12, 3, 0, 2], [12, 2, 3, 1], [12, 1, 1, 3], [12, 10, 5, 0],
             [12, -4, 2, 2], [4, 1, 1, 2], [12, 0, 12, 0]];
var out = "";
for (var c = 0; c < cases.length; c++) {
  var a = mk(cases[c][0]);
  var r;
  if (cases[c][3] == 0) { r = a.splice(cases[c][1], cases[c][2]); }
  else if (cases[c][3] == 1) { r = a.splice(cases[c][1], cases[c][2], "x"); }
  else if (cases[c][3] == 2) { r = a.splice(cases[c][1], cases[c][2], "x", "y"); }
  else { r = a.splice(cases[c][1], cases[c][2], "x", "y", "z"); }
  out += keys(a) + "| " + a.join(",") + " | " + keys(r) + "| " + r.join(",") + "\n";
}
out)";
  EXPECT_EQ(eval(script),
            "10 9 8 7 6 5 4 3 2 1 0 tag | 1,2,3,4,5,6,7,8,9,10,11 | 0 | 0\n"
            "9 8 7 6 5 4 3 tag 2 1 0 | 0,1,2,5,6,7,8,9,10,11 | 1 0 | 3,4\n"
            "4 3 5 6 7 8 9 10 11 12 13 tag 2 1 0 | 0,1,2,x,y,3,4,5,6,7,8,9,10,11 | | \n"
            "9 8 7 6 5 4 3 2 tag 1 0 | 0,1,x,5,6,7,8,9,10,11 | 2 1 0 | 2,3,4\n"
            "2 1 3 4 5 6 7 8 9 10 11 12 13 tag 0 | 0,x,y,z,2,3,4,5,6,7,8,9,10,11 | 0 | 1\n"
            "tag 9 8 7 6 5 4 3 2 1 0 | 0,1,2,3,4,5,6,7,8,9 | 1 0 | 10,11\n"
            "tag 11 10 9 8 7 6 5 4 3 2 1 0 | 0,1,2,3,4,5,6,7,x,y,10,11 | 1 0 | 8,9\n"
            "1 2 3 4 tag 0 | 0,x,y,2,3 | 0 | 1\n"
            "tag |  | 11 10 9 8 7 6 5 4 3 2 1 0 | 0,1,2,3,4,5,6,7,8,9,10,11\n");
}

// Holes stay holes: a sparse array's splice touches the elements that exist,
// and its removed part holds only those.
TEST_F(ArrayMembers, SpliceOfASparseArrayMovesOnlyItsElements) {
  const EvalCase cases[] = {
      {"var a = []; a[1000000000] = 1; a.splice(0, 0, 5); '' + a.length + ' ' + a[0] + ' ' + a[1000000001]",
       "1000000002 5 1"},
      {"var n = 0; for (var k in a) { n++; } n", "2"},
      {"a = [0, 1]; a[9] = 9; a[20] = 20; var r = a.splice(1, 10); '' + a.length + ' ' + a[10] + '|' + r.length + '|' + r[8]",
       "11 20|10|9"},
      // the removed part is as long as the range removed: its last element
      // is there (undefined) even when it was a hole
      {"var s = ''; for (var k in r) { s += k + ' '; } s", "9 8 0 "},
      {"a = []; a[0] = 0; a[3] = 3; r = a.splice(1, 1); '' + r.length + ' ' + typeof r[0] + ' ' + a.length", "1 undefined 3"},
      {"a = []; a[0] = 0; a[3] = 3; r = a.splice(1, 2); '' + r.length + ' ' + a.join(',')", "2 0,3"},
      {"a = []; a[5] = 5; a.splice(9, 1).length", "0"},
  };
  expect_all(cases);
}

// Elements stored far apart and then filled in between must stay exactly
// one each: the element index may never hide one or let a second property
// of the same name appear.
TEST_F(ArrayMembers, ElementsPastAGapStayVisible) {
  const EvalCase cases[] = {
      {"var a = [0, 1, 2, 3, 4, 5, 6, 7]; a[200] = 'far'; a[20] = 20; '' + a[200] + ' ' + a.length", "far 201"},
      {"var buf = []; buf[99] = 'last'; for (var i = 0; i < 99; i++) buf[i] = i; buf[99]", "last"},
      {"buf[99] = 'x'; var n = 0; for (var k in buf) n++; '' + n + ' ' + buf[99]", "100 x"},
      {"var r = buf.splice(98, 2); '' + r.join(',') + ' ' + buf.length + ' ' + buf[97]", "98,x 98 97"},
      {"var c = []; for (var i = 0; i < 10; i++) c[i] = i; c[300] = 'far'; c.splice(0, 2);"
       "'' + c.length + ' ' + c[0] + ' ' + c[7] + ' ' + typeof c[8] + ' ' + c[298] + ' ' + typeof c[300]",
       "299 2 9 undefined far undefined"},
  };
  expect_all(cases);
}

// A small array has no element index: a write by number and one by name
// must still meet in one cell, with short names and with long ones.
TEST_F(ArrayMembers, SmallArraysKeepOneCellPerElement) {
  const EvalCase cases[] = {
      {"var s = [1, 2]; s['1'] = 'b'; s[1] = 'c'; var n = 0; for (var k in s) n++; '' + n + ' ' + s['1'] + ' ' + s.length",
       "2 c 2"},
      {"s[100000] = 'x'; s['100000'] = 'y'; n = 0; for (var k in s) n++; '' + n + ' ' + s[100000] + ' ' + s.length",
       "3 y 100001"},
  };
  expect_all(cases);
}

// The same writes on an array and on a plain object (which has no element
// index) must read back alike: an ascending fill with scattered writes
// ahead of it grows the dense part over elements written beyond it.
TEST_F(ArrayMembers, ScatteredWritesReadBackAsOnAPlainObject) {
  EXPECT_EQ(eval("var a = [], o = {}, seed = 7, wrong = 0, top = 0;"
                 "for (var i = 0; i < 3000; i++) {"
                 "  seed = (seed * 1103515245 + 12345) % 2147483648;"
                 "  var k = i % 3 == 0 ? seed % 3000 : i;"
                 "  a[k] = i; o['' + k] = i; if (k + 1 > top) top = k + 1;"
                 "}"
                 "for (var k = 0; k < 3000; k++) if (a[k] !== o['' + k]) wrong++;"
                 "var na = 0, no = 0; for (var p in a) na++; for (var q in o) no++;"
                 "'' + wrong + ' ' + (na - no) + ' ' + (a.length - top)"),
            "0 0 0");
}

TEST_F(ArrayMembers, DeeplyNestedDisplayIsBounded) {
  // Nesting adds no characters, but must not recurse without limit.
  EXPECT_EQ(eval("var a = [1]; for (var i = 0; i < 3; i++) a = [a]; [a].join('')"), "1");
  EXPECT_EQ(eval("var a = [1]; for (var i = 0; i < 100000; i++) a = [a]; [a].join('')"), "<array>");
}

}  // namespace
}  // namespace corvane
