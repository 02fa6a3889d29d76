// UART ports with no host port behind them: calls succeed and stay silent.
print('codes', UART.NOPE, UART.EVEN, UART.ODD, UART.STOP1, UART.STOP0_5, UART.STOP2, UART.STOP1_5,
      UART.WLEN8B, UART.WLEN9B);
UART.send(1, 'nowhere');
UART.open(2, 9600, UART.EVEN);
UART.open(2, 9600, UART.ODD, UART.STOP1_5, UART.WLEN8B);
UART.send(2, Bytes.create(4));
UART.close(2);
UART.close(2);
print('silent');
UART.open(1, 9600, 0, 0, 2);
