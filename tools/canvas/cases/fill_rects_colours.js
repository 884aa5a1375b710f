// 200 x 100
ctx.fillStyle = '#f00';
ctx.fillRect(10, 10, 50, 80);
ctx.fillStyle = 'rgb(0, 128, 255)';
ctx.fillRect(70, 10, 50, 80);
ctx.fillStyle = 'hsl(120, 60%, 40%)';
ctx.fillRect(130, 10, 60, 80);
