// 200 x 100
ctx.strokeStyle = '#a40';
ctx.lineWidth = 12;
['miter', 'round', 'bevel'].forEach(function (join, i) {
  ctx.lineJoin = join;
  ctx.beginPath();
  ctx.moveTo(15 + i * 62, 85);
  ctx.lineTo(40 + i * 62, 20);
  ctx.lineTo(65 + i * 62, 85);
  ctx.stroke();
});
