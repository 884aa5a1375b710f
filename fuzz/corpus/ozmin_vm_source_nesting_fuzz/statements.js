if (a) {} else if (b) { f(x)[y] = `t${ {a: /[(]/g} }`; }
