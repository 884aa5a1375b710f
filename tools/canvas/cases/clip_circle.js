// 200 x 100
ctx.beginPath();
ctx.arc(100, 50, 40, 0, 2 * Math.PI);
ctx.clip();
ctx.fillStyle = 'orange';
ctx.fillRect(0, 0, 120, 100);
ctx.fillStyle = 'black';
ctx.fillRect(120, 0, 80, 100);
