// Bytes packing: a frame of 16-bit and 32-bit fields written, then read back.
let sum = 0;
for (let k = 0; k < 12000; k++) {
  let b = Bytes.create(64);
  for (let i = 0; i < 16; i++) { b.seti(k + i * 257, i * 2, "2b"); }
  b.seti(k * 65537, 32, "4l");
  b.seti(12345678, 36, "4b");
  for (let i = 0; i < 16; i++) { sum = (sum + b.geti(i * 2, "2b")) % 1000003; }
  sum = (sum + b.geti(32, "4l") % 1000 + b.geti(36, "4b") % 1000 + b[1] + b.length) % 1000003;
}
print("bytes", sum);
