"use strict"; let a; var a; const c; function f(x, x) {} class K { #p; #p; m() { delete this.#q; } }
lab: lab: ; continue lab; { let b; { var b; } } for (let i of []) { var i; }
function g() { "use strict"; arguments = 1; eval = 2; } new.target; super.x; yield; await;
try {} catch (e) { let e; } switch (0) { case 0: let s; case 1: let s; }
