// 200 x 100
ctx.font = '20px FixedTest';
ctx.fillStyle = 'darkgreen';
ctx.fillText('squeezed', 10, 35, 80);
ctx.textAlign = 'center';
ctx.fillText('middle', 100, 80, 60);
