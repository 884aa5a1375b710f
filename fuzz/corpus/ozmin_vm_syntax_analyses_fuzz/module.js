import x, { y as z } from "m";
export default class A extends B { #p = 1; static { this.q = `t${1}`; } async *m() { yield* await f?.(...a); } }
label: for (const [a, {b = 2}] of c) { if (a) continue label; else break; }
const r = /a(?<n>b)\k<n>/giu, f = (a, ...b) => a ?? b;
