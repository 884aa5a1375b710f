// 200 x 100
ctx.strokeStyle = 'black';
for (var i = 1; i <= 6; i++) {
  ctx.lineWidth = i * 2;
  ctx.beginPath();
  ctx.moveTo(20 + i * 25, 10);
  ctx.lineTo(20 + i * 25, 90);
  ctx.stroke();
}
