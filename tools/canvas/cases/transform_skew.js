// 200 x 100
ctx.fillStyle = 'darkred';
ctx.transform(1, 0, 0.6, 1, 0, 0);
ctx.fillRect(20, 20, 60, 60);
ctx.transform(1, 0, -1.2, 1, 0, 0);
ctx.fillStyle = 'darkblue';
ctx.fillRect(150, 20, 40, 60);
