// 200 x 100
ctx.fillStyle = 'rgb(250, 100, 100)';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'hue';
ctx.fillStyle = 'rgb(40, 200, 90)';
ctx.fillRect(80, 30, 100, 60);
