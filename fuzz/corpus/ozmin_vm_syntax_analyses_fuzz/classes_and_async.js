class A extends (B ?? C) { static #p = 1; #q; static { this.#p++; } get x() { return #q in this; } async *gen() { for await (const y of z) yield* y; } }
label: for (let i = 0, j; i < 10; i++) { if (i % 2) continue label; else break label; }
const { a = 1, b: [c, ...d], ...rest } = obj, re = /[/]\//giu, t = tag`x${y}\u{41}`;
try { throw new Error?.("x") } catch ({ message }) { } finally { debugger; }
x ||= y &&= z ??= 0n; a?.b?.[c]?.(d); new.target; import.meta; await import("m");
