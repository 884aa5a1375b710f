// 200 x 100
var d = ctx.createImageData(40, 30);
for (var i = 0; i < d.data.length; i += 4) {
  d.data[i] = (i / 4) % 40 * 6;
  d.data[i + 1] = 100;
  d.data[i + 2] = 200;
  d.data[i + 3] = 255;
}
ctx.fillStyle = 'black';
ctx.fillRect(0, 0, 200, 100);
ctx.globalAlpha = 0.2;
ctx.putImageData(d, 30, 20);
ctx.putImageData(d, 120.7, 50.2);
