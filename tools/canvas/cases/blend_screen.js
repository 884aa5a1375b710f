// 200 x 100
ctx.fillStyle = 'rgb(200, 30, 30)';
ctx.fillRect(20, 20, 100, 60);
ctx.globalCompositeOperation = 'screen';
ctx.fillStyle = 'rgb(30, 30, 200)';
ctx.fillRect(80, 30, 100, 60);
