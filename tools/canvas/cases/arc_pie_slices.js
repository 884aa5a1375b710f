// 200 x 100
var colours = ['#e33', '#3a3', '#33e', '#ec3'];
for (var i = 0; i < 4; i++) {
  ctx.fillStyle = colours[i];
  ctx.beginPath();
  ctx.moveTo(100, 50);
  ctx.arc(100, 50, 45, i * Math.PI / 2 + 0.3, (i + 1) * Math.PI / 2 + 0.3);
  ctx.closePath();
  ctx.fill();
}
