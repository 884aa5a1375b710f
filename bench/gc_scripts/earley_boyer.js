// EarleyBoyer, small, after the classic benchmark's published description. Earley: the chart of the ambiguous grammar S -> S S | 'a' over a run of 'a's, items as
// objects, counting the parses of the whole input. Boyer: terms as cons cells, rewritten by a
// table of lemmas until no lemma applies, then checked as a tautology of if-then-else terms.
function earley(n) {
  var rules = [['S', ['S', 'S']], ['S', ['a']]];
  var chart = []; for (var i = 0; i <= n; i++) chart.push({ items: [], seen: {} });
  function add(set, rule, dot, start) { var key = rule + ':' + dot + ':' + start; if (set.seen[key]) return; set.seen[key] = true; set.items.push({ rule: rule, dot: dot, start: start }); }
  add(chart[0], 0, 0, 0); add(chart[0], 1, 0, 0);
  for (var i = 0; i <= n; i++) { var set = chart[i];
    for (var k = 0; k < set.items.length; k++) { var it = set.items[k]; var rhs = rules[it.rule][1];
      if (it.dot < rhs.length) { var sym = rhs[it.dot];
        if (sym === 'S') { add(set, 0, 0, i); add(set, 1, 0, i); for (var m = 0; m < set.items.length; m++) { var done = set.items[m]; if (done.start === i && done.dot === rules[done.rule][1].length) add(set, it.rule, it.dot + 1, it.start); } }
        else if (i < n) add(chart[i + 1], it.rule, it.dot + 1, it.start); }
      else { var from = chart[it.start].items; for (var m = 0; m < from.length; m++) { var w = from[m]; var wr = rules[w.rule][1]; if (w.dot < wr.length && wr[w.dot] === 'S') add(set, w.rule, w.dot + 1, w.start); } } } }
  var complete = 0; chart[n].items.forEach(function (it) { if (it.start === 0 && it.dot === rules[it.rule][1].length) complete++; });
  return complete;
}
function cons(a, b) { return { car: a, cdr: b }; }
function list() { var l = null; for (var i = arguments.length - 1; i >= 0; i--) l = cons(arguments[i], l); return l; }
function isVar(t) { return typeof t === 'string' && t.charAt(0) === '?'; }
function match(pat, term, env) { if (isVar(pat)) { if (pat in env) return equal(env[pat], term); env[pat] = term; return true; }
  if (pat === null || typeof pat !== 'object') return pat === term; if (term === null || typeof term !== 'object') return false;
  return match(pat.car, term.car, env) && match(pat.cdr, term.cdr, env); }
function equal(a, b) { if (a === b) return true; if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false; return equal(a.car, b.car) && equal(a.cdr, b.cdr); }
function subst(t, env) { if (isVar(t)) return env[t]; if (t === null || typeof t !== 'object') return t; return cons(subst(t.car, env), subst(t.cdr, env)); }
var lemmas = [
  [list('and', '?p', '?q'), list('if', '?p', list('if', '?q', 't', 'f'), 'f')],
  [list('or', '?p', '?q'), list('if', '?p', 't', list('if', '?q', 't', 'f'))],
  [list('not', '?p'), list('if', '?p', 'f', 't')],
  [list('implies', '?p', '?q'), list('if', '?p', list('if', '?q', 't', 'f'), 't')],
  [list('equal', list('plus', '?a', '?b'), list('plus', '?b', '?a')), 't'],
  [list('plus', list('plus', '?x', '?y'), '?z'), list('plus', '?x', list('plus', '?y', '?z'))],
];
function rewrite(t) { if (t === null || typeof t !== 'object') return t; var args = null, parts = [];
  for (var c = t.cdr; c !== null; c = c.cdr) parts.push(rewrite(c.car)); for (var i = parts.length - 1; i >= 0; i--) args = cons(parts[i], args);
  var u = cons(t.car, args); for (var k = 0; k < lemmas.length; k++) { var env = {}; if (match(lemmas[k][0], u, env)) return rewrite(subst(lemmas[k][1], env)); } return u; }
function tautp(x, trues, falses) { if (x === 't' || trues.some(function (y) { return equal(x, y); })) return true; if (x === 'f' || falses.some(function (y) { return equal(x, y); })) return false;
  if (x !== null && typeof x === 'object' && x.car === 'if') { var test = x.cdr.car, yes = x.cdr.cdr.car, no = x.cdr.cdr.cdr.car;
    if (trues.some(function (y) { return equal(test, y); })) return tautp(yes, trues, falses); if (falses.some(function (y) { return equal(test, y); })) return tautp(no, trues, falses);
    return tautp(yes, trues.concat([test]), falses) && tautp(no, trues, falses.concat([test])); } return false; }
function boyer(depth) { var term = list('equal', list('plus', 'x', 'y'), list('plus', 'y', 'x'));
  for (var i = 0; i < depth; i++) term = list('implies', list('and', list('p', String(i)), term), list('or', list('q', String(i)), list('not', list('p', String(i)))));
  return tautp(rewrite(term), [], []); }
var rounds = typeof ROUNDS === 'number' ? ROUNDS : 200; var parses = 0, proved = 0;
for (var r = 0; r < rounds; r++) { parses += earley(12); if (boyer(8)) proved++; }
print('earley items', parses, 'boyer proved', proved);
