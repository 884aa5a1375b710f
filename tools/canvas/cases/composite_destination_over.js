// 200 x 100
ctx.fillStyle = 'blue';
ctx.fillRect(60, 20, 100, 60);
ctx.globalCompositeOperation = 'destination-over';
ctx.fillStyle = 'red';
ctx.fillRect(20, 40, 100, 50);
