// A large panel: GPIO numbering, the DC rule of ADC, analog values typed in
// before the start, input toggles that are and are not listened to.
print(GPIO.POWER, GPIO.DATA, GPIO.LED1, GPIO.LED2, GPIO.LED3, GPIO.LED4);
print(GPIO.OUT1, GPIO.OUT2, GPIO.OUT3, GPIO.OUT4, GPIO.IN1, GPIO.IN2, GPIO.IN3, GPIO.IN4);
print(ADC.DC, ADC.ADC1, ADC.ADC2, ADC.ADC3, ADC.ADC4);
print(ADC.getv(0), ADC.get(1) > 3.29 && ADC.get(1) < 3.31, ADC.geti(2), ADC.get(3), ADC.get(4));
print(Box.sn(), Box.model());

GPIO.set(GPIO.LED4, 1);
GPIO.set(GPIO.OUT4, 7);
print(GPIO.get(GPIO.LED4), GPIO.get(GPIO.OUT4), GPIO.get(GPIO.IN1));

GPIO.listen(GPIO.IN1);
GPIO.listen(GPIO.IN3, 70000);
var e = Event.get();
print(e.msg, e.port, e.level, GPIO.get(GPIO.IN2));
e = Event.get();
print(e.msg, e.port, e.level);
e = Event.get();
print(e.msg, e.port, e.level, GPIO.get(GPIO.IN1));
ADC.get(0);
