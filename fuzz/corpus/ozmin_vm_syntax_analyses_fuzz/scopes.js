var v; let l; function f(a, a2 = () => a, ...r) { var v; { let l = v; function g() { return l; } } return arguments; }
with (o) { x = 1; } eval("v"); (function () { "use strict"; var x = 1; })(); for (const k in o) { const k2 = k; }
switch (s) { case 1: let q = 1; break; default: q = 2; }
