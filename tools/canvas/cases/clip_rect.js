// 200 x 100
ctx.beginPath();
ctx.rect(40, 20, 120, 60);
ctx.clip();
ctx.fillStyle = 'blue';
ctx.fillRect(0, 0, 200, 100);
