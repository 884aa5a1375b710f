// 200 x 100
ctx.fillStyle = 'green';
ctx.fillRect(0, 0, 200, 100);
ctx.globalCompositeOperation = 'copy';
ctx.fillStyle = 'rgba(0, 0, 255, 0.5)';
ctx.fillRect(50, 25, 100, 50);
