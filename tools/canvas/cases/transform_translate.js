// 200 x 100
ctx.fillStyle = 'red';
ctx.translate(50, 25);
ctx.fillRect(0, 0, 40, 40);
ctx.translate(60, 10);
ctx.fillStyle = 'blue';
ctx.fillRect(0, 0, 40, 40);
