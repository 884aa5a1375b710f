function f(a, b = a) { "use strict"; var x; { function g() {} let y = () => arguments; } try { throw x } catch ({ e }) { with0: ; } return typeof new.target; }
class C { get [k]() { return super.k; } }
