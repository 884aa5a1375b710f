// 200 x 100
ctx.fillStyle = 'rgb(250, 250, 250)';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'difference';
ctx.fillStyle = 'rgb(100, 200, 50)';
ctx.fillRect(80, 30, 100, 60);
