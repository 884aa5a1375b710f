// 200 x 100
ctx.fillStyle = 'indigo';
ctx.beginPath();
ctx.arc(100, 50, 30, 0, 7 * Math.PI);
ctx.fill();
