// 200 x 100
ctx.fillStyle = 'darkorange';
ctx.fillRect(150, 90, -100, -60);
