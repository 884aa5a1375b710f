// 200 x 100
ctx.save();
ctx.beginPath();
ctx.rect(0, 0, 100, 100);
ctx.clip();
ctx.fillStyle = 'red';
ctx.fillRect(20, 20, 160, 60);
ctx.restore();
ctx.fillStyle = 'rgba(0, 0, 255, 0.5)';
ctx.fillRect(60, 40, 120, 50);
