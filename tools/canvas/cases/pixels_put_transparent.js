// 200 x 100
ctx.fillStyle = 'green';
ctx.fillRect(0, 0, 200, 100);
var d = ctx.createImageData(60, 40);
ctx.translate(50, 0);
ctx.putImageData(d, 70, 30);
