// 200 x 100
ctx.font = '16px FixedTest';
ctx.fillStyle = 'brown';
ctx.translate(100, 50);
ctx.rotate(-Math.PI / 8);
ctx.fillText('turned', -48, 0);
