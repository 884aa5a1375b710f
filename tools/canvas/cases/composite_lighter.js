// 200 x 100
ctx.fillStyle = 'rgb(200, 0, 0)';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'lighter';
ctx.fillStyle = 'rgb(0, 0, 200)';
ctx.fillRect(80, 30, 100, 60);
