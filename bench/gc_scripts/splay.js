// Splay, after the classic benchmark's published description: a splay tree of 8000 keyed nodes, each with a payload tree of depth 5; every step inserts
// one node with a fresh payload and removes another, as the classic Splay benchmark does.
var seed = 49734321;
function random() { seed = ((seed + 0x7ed55d16) + (seed << 12)) & 0xffffffff; seed = ((seed ^ 0xc761c23c) ^ (seed >>> 19)) & 0xffffffff; seed = ((seed + 0x165667b1) + (seed << 5)) & 0xffffffff; seed = ((seed + 0xd3a2646c) ^ (seed << 9)) & 0xffffffff; seed = ((seed + 0xfd7046c5) + (seed << 3)) & 0xffffffff; seed = ((seed ^ 0xb55a4f09) ^ (seed >>> 16)) & 0xffffffff; return (seed & 0xfffffff) / 0x10000000; }
function payload(depth, tag) { if (depth === 0) return { array: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], string: 'String for key ' + tag + ' in leaf node' }; return { left: payload(depth - 1, tag), right: payload(depth - 1, tag) }; }
function Node(key, value) { this.key = key; this.value = value; this.left = null; this.right = null; }
var root = null;
function splay(key) { if (root === null) return; var dummy = new Node(null, null), left = dummy, right = dummy, current = root;
  while (true) { if (key < current.key) { if (current.left === null) break; if (key < current.left.key) { var t = current.left; current.left = t.right; t.right = current; current = t; if (current.left === null) break; }
      right.left = current; right = current; current = current.left; } else if (key > current.key) { if (current.right === null) break; if (key > current.right.key) { var t = current.right; current.right = t.left; t.left = current; current = t; if (current.right === null) break; }
      left.right = current; left = current; current = current.right; } else break; }
  left.right = current.left; right.left = current.right; current.left = dummy.right; current.right = dummy.left; root = current; }
function insert(key, value) { if (root === null) { root = new Node(key, value); return; } splay(key); if (root.key === key) return; var node = new Node(key, value);
  if (key > root.key) { node.left = root; node.right = root.right; root.right = null; } else { node.right = root; node.left = root.left; root.left = null; } root = node; }
function remove(key) { splay(key); if (root === null || root.key !== key) return null; var removed = root; if (root.left === null) root = root.right; else { var right = root.right; root = root.left; splay(key); root.right = right; } return removed; }
function findMax() { var c = root; while (c.right !== null) c = c.right; return c; }
function insertNew() { var key; do { key = random(); } while (root !== null && (splay(key), root.key === key)); insert(key, payload(5, String(key))); return key; }
for (var i = 0; i < 8000; i++) insertNew();
var steps = typeof SPLAY_STEPS === 'number' ? SPLAY_STEPS : 20000;
for (var i = 0; i < steps; i++) { var key = insertNew(); splay(key); var before = root.left; var greatest = before === null ? null : (function () { var c = before; while (c.right !== null) c = c.right; return c; })(); if (greatest !== null) remove(greatest.key); else { var g = findMax(); if (g.key !== key) remove(g.key); } }
var count = 0; (function walk(n) { if (n === null) return; count++; walk(n.left); walk(n.right); })(root);
print('splay nodes', count);
