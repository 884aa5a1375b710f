// 200 x 100
ctx.font = '30px FixedTest';
ctx.strokeStyle = 'purple';
ctx.lineWidth = 2;
ctx.strokeText('Ab', 20, 60);
ctx.setLineDash([4, 3]);
ctx.strokeText('C', 120, 60);
