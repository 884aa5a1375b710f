// 200 x 100
ctx.fillStyle = '#2a6';
ctx.beginPath();
ctx.moveTo(20, 80);
ctx.lineTo(100, 10);
ctx.lineTo(180, 80);
ctx.closePath();
ctx.fill();
