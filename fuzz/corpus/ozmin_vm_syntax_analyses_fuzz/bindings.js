function outer(o, s) {
  const k = {a: 1}; let w = 1; var v;
  function f() { for (;;) { k.a; k.a; v; w; } }
  function g(a = () => this, {[k.a]: b} = {}) { eval(s); return () => arguments; }
  with (o) { v; }
  class C extends (C, Object) { x = v; static { this; } [k.a]() { return super.x; } }
  if (s) { function h() {} } h();
  switch (2) { case 1: let x = 1; break; case 2: x; }
  { x2; let x2 = x2; }
  w = 2;
  return new.target;
}
a++ / 1; x = {} / 2; if (a) /[(]/.test(s);
