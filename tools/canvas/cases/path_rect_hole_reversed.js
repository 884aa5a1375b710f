// 200 x 100
ctx.fillStyle = 'olive';
ctx.beginPath();
ctx.rect(20, 10, 160, 80);
ctx.moveTo(60, 30);
ctx.lineTo(60, 70);
ctx.lineTo(140, 70);
ctx.lineTo(140, 30);
ctx.closePath();
ctx.fill();
