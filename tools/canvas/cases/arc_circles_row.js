// 200 x 100
for (var i = 0; i < 6; i++) {
  ctx.fillStyle = 'rgb(' + (40 * i) + ', 80, ' + (255 - 40 * i) + ')';
  ctx.beginPath();
  ctx.arc(20 + 32 * i, 50, 5 + 2 * i, 0, 2 * Math.PI);
  ctx.fill();
}
