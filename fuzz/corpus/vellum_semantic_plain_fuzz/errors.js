let let = 1; class { } function* g() { yield = 1 } async function h() { await => 0 }
({ a: 1 } = 0); [...a, b] = c; (a, b) => { "use strict"; with (o) {} }; break; return;
new.target; super(); import("m", ); export { x as default }; `${`; /unterminated
