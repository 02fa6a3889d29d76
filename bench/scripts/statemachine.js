// A protocol state machine over a byte stream, with a switch per byte.
let state = 0, frames = 0, checksum = 0, length = 0;
let stream = [];
for (let i = 0; i < 64; i++) { stream.push(i % 7 == 0 ? 0x7e : (i * 31) % 256); }
for (let round = 0; round < 14000; round++) {
  for (let k = 0; k < stream.length; k++) {
    let b = stream[k];
    switch (state) {
      case 0: if (b == 0x7e) { state = 1; checksum = 0; length = 0; } break;
      case 1: length = b % 8; state = length > 0 ? 2 : 0; break;
      case 2: checksum = (checksum + b) % 256; length--; if (length == 0) { state = 3; } break;
      case 3: if ((b + checksum) % 2 == 0) { frames++; } state = 0; break;
    }
  }
}
print("statemachine", frames, state);
