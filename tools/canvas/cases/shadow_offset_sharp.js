// 200 x 100
ctx.shadowColor = 'rgba(0, 0, 0, 0.6)';
ctx.shadowOffsetX = 10;
ctx.shadowOffsetY = 8;
ctx.fillStyle = 'orange';
ctx.fillRect(40, 20, 100, 50);
