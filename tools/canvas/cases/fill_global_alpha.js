// 200 x 100
ctx.fillStyle = 'green';
ctx.globalAlpha = 0.4;
ctx.fillRect(20, 10, 100, 60);
ctx.globalAlpha = 0.8;
ctx.fillStyle = 'black';
ctx.fillRect(80, 30, 100, 60);
