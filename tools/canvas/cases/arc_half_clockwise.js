// 200 x 100
ctx.fillStyle = 'blue';
ctx.beginPath();
ctx.arc(100, 60, 40, 0, Math.PI);
ctx.fill();
