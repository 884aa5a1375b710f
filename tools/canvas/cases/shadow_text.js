// 200 x 100
ctx.font = '30px FixedTest';
ctx.shadowColor = 'red';
ctx.shadowOffsetX = 4;
ctx.shadowOffsetY = 4;
ctx.shadowBlur = 3;
ctx.fillStyle = 'black';
ctx.fillText('Sh', 40, 60);
