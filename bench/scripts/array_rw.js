// Array element reads and writes: a sieve and a running prefix sum.
let primes = 0;
let table = [];
for (let r = 0; r < 18; r++) {
  let flags = [];
  for (let i = 0; i < 20000; i++) { flags.push(1); }
  for (let p = 2; p * p < 20000; p++) {
    if (flags[p] == 1) {
      for (let m = p * p; m < 20000; m = m + p) { flags[m] = 0; }
    }
  }
  for (let i = 2; i < 20000; i++) { primes = primes + flags[i]; }
  for (let i = 1; i < 20000; i++) { flags[i] = (flags[i] + flags[i - 1]) % 65536; }
  table.push(flags[19999]);
}
print("array_rw", primes, table.join(","));
