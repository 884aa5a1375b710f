// 200 x 100
ctx.strokeStyle = '#226';
ctx.lineWidth = 16;
['butt', 'round', 'square'].forEach(function (cap, i) {
  ctx.lineCap = cap;
  ctx.beginPath();
  ctx.moveTo(30, 20 + i * 30);
  ctx.lineTo(170, 20 + i * 30);
  ctx.stroke();
});
