// 200 x 100
ctx.fillStyle = 'rgba(255, 0, 0, 0.5)';
ctx.fillRect(20, 10, 100, 60);
ctx.fillStyle = 'rgba(0, 0, 255, 0.5)';
ctx.fillRect(80, 30, 100, 60);
