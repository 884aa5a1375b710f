// 200 x 100
ctx.fillStyle = 'green';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'xor';
ctx.fillStyle = 'purple';
ctx.fillRect(80, 30, 100, 60);
