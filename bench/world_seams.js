// What the world's seams cost a run that has no world: a million analog
// reads (each asks the run's world for a signal first) and ten thousand
// UART opens and closes (each asks it for a device). Run with --adc 2.
var sum = 0;
var reads = 0;
while (reads < 1000000) {
  sum = sum + ADC.get(1);
  reads = reads + 1;
}
var opens = 0;
while (opens < 10000) {
  UART.open(1, 9600);
  UART.close(1);
  opens = opens + 1;
}
print("reads", reads, "opens", opens, "sum", sum);
