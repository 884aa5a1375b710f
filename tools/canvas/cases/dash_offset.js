// 200 x 100
ctx.strokeStyle = 'maroon';
ctx.lineWidth = 6;
ctx.setLineDash([16, 8]);
for (var i = 0; i < 4; i++) {
  ctx.lineDashOffset = i * 6;
  ctx.beginPath();
  ctx.moveTo(10, 15 + i * 23);
  ctx.lineTo(190, 15 + i * 23);
  ctx.stroke();
}
