if (a) { b(); } else { c = 1 + 2; }
