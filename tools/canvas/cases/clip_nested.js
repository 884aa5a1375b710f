// 200 x 100
ctx.beginPath();
ctx.rect(20, 10, 120, 80);
ctx.clip();
ctx.beginPath();
ctx.arc(140, 50, 45, 0, 2 * Math.PI);
ctx.clip();
ctx.fillStyle = 'green';
ctx.fillRect(0, 0, 200, 100);
