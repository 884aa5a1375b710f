// 200 x 100
ctx.fillStyle = 'blue';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'source-in';
ctx.fillStyle = 'red';
ctx.fillRect(60, 40, 120, 50);
