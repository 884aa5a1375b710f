// 200 x 100
ctx.shadowColor = 'navy';
ctx.shadowBlur = 12;
ctx.fillStyle = 'white';
ctx.beginPath();
ctx.arc(100, 50, 30, 0, 2 * Math.PI);
ctx.fill();
