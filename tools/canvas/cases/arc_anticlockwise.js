// 200 x 100
ctx.fillStyle = 'green';
ctx.beginPath();
ctx.moveTo(100, 50);
ctx.arc(100, 50, 45, 0, Math.PI / 2, true);
ctx.closePath();
ctx.fill();
