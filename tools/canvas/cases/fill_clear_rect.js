// 200 x 100
ctx.fillStyle = 'navy';
ctx.fillRect(0, 0, 200, 100);
ctx.clearRect(40, 20, 120, 60);
ctx.fillStyle = 'rgba(255, 255, 0, 0.6)';
ctx.fillRect(80, 40, 100, 50);
