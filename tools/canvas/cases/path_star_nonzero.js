// 200 x 100
ctx.fillStyle = 'navy';
ctx.beginPath();
for (var i = 0; i < 5; i++) {
  var a = -Math.PI / 2 + i * 4 * Math.PI / 5;
  ctx.lineTo(100 + 45 * Math.cos(a), 50 + 45 * Math.sin(a));
}
ctx.closePath();
ctx.fill();
