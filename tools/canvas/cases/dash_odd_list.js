// 200 x 100
ctx.strokeStyle = 'navy';
ctx.lineWidth = 3;
ctx.setLineDash([12, 4, 3]);
ctx.strokeRect(20, 20, 160, 60);
