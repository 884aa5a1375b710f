// 200 x 100
ctx.fillStyle = 'goldenrod';
ctx.beginPath();
ctx.ellipse(100, 50, 80, 25, Math.PI / 8, 0, 2 * Math.PI);
ctx.fill();
