// 200 x 100
ctx.fillStyle = 'purple';
ctx.setTransform(1, 0.3, -0.3, 1, 80, 10);
ctx.fillRect(0, 0, 70, 50);
ctx.setTransform(1, 0, 0, 1, 0, 0);
ctx.fillStyle = 'orange';
ctx.fillRect(150, 60, 30, 30);
