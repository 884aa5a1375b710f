// 200 x 100
ctx.fillStyle = 'orange';
ctx.beginPath();
ctx.moveTo(10, 90);
ctx.quadraticCurveTo(100, -40, 190, 90);
ctx.closePath();
ctx.fill();
