// 200 x 100
ctx.font = '15px FixedTest';
ctx.fillStyle = 'black';
['alphabetic', 'top', 'middle', 'ideographic', 'bottom'].forEach(function (base, i) {
  ctx.textBaseline = base;
  ctx.fillText('x', 15 + i * 38, 50);
});
ctx.fillStyle = 'red';
ctx.fillRect(0, 49.5, 200, 1);
