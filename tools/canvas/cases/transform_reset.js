// 200 x 100
ctx.fillStyle = 'black';
ctx.scale(4, 4);
ctx.fillRect(2, 2, 10, 10);
ctx.resetTransform();
ctx.fillStyle = 'red';
ctx.fillRect(120, 20, 40, 40);
