// A queue of pending requests: appended at the end, taken from the front with splice.
let queue = [];
let served = 0, total = 0;
for (let i = 0; i < 250000; i++) {
  queue.push({ id: i, addr: i % 16, len: (i * 3) % 10 });
  if (queue.length > 20) {
    let r = queue[0]; queue.splice(0, 1);
    served++;
    total = total + r.addr * r.len;
  }
}
print("queue", served, total, queue.length);
