#!/usr/bin/env node
/* block */ a = b
++c
let x = `a${`b${`c${d}`}`}`; ((a, [b], {c}) => (d) => async (e) => e)(1)?.[2]`t`
for (var i = 0 in o);  if (a) function f() {} else ; do x--; while (0) y
var \u0061wait = 1 <!-- html comment
--> also a comment
0b101, 0o17, 0x1F_FF, 1_000.5e-3, .5, 5., 08, 09.5, 123n; "\x41\u{1F600}\0\
"; /(?<=a)b(?!c)[\p{L}--\d]/v
