// 200 x 100
ctx.fillStyle = 'sienna';
ctx.beginPath();
ctx.roundRect(20, 15, 160, 70, [30, 8]);
ctx.fill();
