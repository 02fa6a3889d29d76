// The scenario tests' box: answers every kind of input a scenario gives.
// IN1 drives OUT1; UART1 echoes; on UART2 "adc" reports ADC1, "quit" ends
// the script, "die" ends it with an error, "mute" closes UART1 and sends on it.
GPIO.set(GPIO.POWER, 1);
GPIO.listen(GPIO.IN1);
UART.open(2, 9600);
print("fixture ready");
var going = true;
while (going) {
  var ev = Event.get();
  if (ev.msg == Event.PIO_CHANGE) {
    GPIO.set(GPIO.OUT1, ev.level);
    print("IN1 is", ev.level);
  } else if (ev.msg == Event.UART_RECV && ev.port == 1) {
    UART.send(1, ev.data);
  } else if (ev.msg == Event.UART_RECV && ev.port == 2) {
    var word = ev.data.gets();
    if (word == "adc") print("ADC1 reads", ADC.get(1));
    if (word == "quit") going = false;
    if (word == "die") die("told to die");
    if (word == "mute") { UART.close(1); UART.send(1, "gone"); print("UART1 closed"); }
  }
}
print("fixture done");
