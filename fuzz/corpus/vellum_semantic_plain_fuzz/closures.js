function outer(a, { b, c: [d = a] }, ...rest) {
  var hoisted; function inner() { return a + hoisted + arguments.length; }
  class Local extends inner { static s = this; #x = () => this.#x; static { var v = Local; } }
  const arrow = async (p = q, q) => { for await (const r of rest) { let t = r; } };
  label: for (const k in { [b]: d }) { if (k) continue label; }
  return () => eval("inner");
}
