// 200 x 100
ctx.fillStyle = 'rgb(255, 200, 0)';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'multiply';
ctx.fillStyle = 'rgb(0, 150, 255)';
ctx.fillRect(80, 30, 100, 60);
