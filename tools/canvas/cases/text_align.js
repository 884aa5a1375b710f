// 200 x 100
ctx.font = '10px FixedTest';
ctx.fillStyle = 'navy';
['left', 'center', 'right', 'start', 'end'].forEach(function (align, i) {
  ctx.textAlign = align;
  ctx.fillText('abcd', 100, 15 + i * 18);
});
ctx.fillStyle = 'red';
ctx.fillRect(99.5, 0, 1, 100);
