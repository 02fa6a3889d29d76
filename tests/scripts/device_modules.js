// Box identity and log lines, SMS, Date, Math and Reg on the default panel.
print(Box.ver(), Box.sn(), Box.model(), Box.imsi(), Box.imei(), Box.ccid());
print("[" + Box.lastError() + "]", Box.lastErrorTime());
Box.reset();
Box.powerdown(1);
Box.setOverReboot(1);
Box.standby(10);
Box.standby(5, 30);
Box.standby(23, 59, 59);
print("still running");

print(SMS.send("13800000000", "hi"));
print(SMS.send("123456789012345678901234567890", "x"));
var long = "";
for (var i = 0; i < 200; i = i + 1) long = long + "a";
print(SMS.send("1", long));

print(Event.UART_RECV, Event.TIMER_OUT, Event.NET_EVENT, Event.PIO_CHANGE, Event.SMS_RECV, Event.EVENT_CANCEL);
print(GPIO.POWER, GPIO.DATA, GPIO.LED1, GPIO.OUT1, GPIO.IN1, GPIO.LED2, GPIO.OUT2);
print(ADC.DC, ADC.ADC1);

var t = Date.create(0);
print(t.year, t.month, t.day, t.hour, t.minute, t.second, t.week, t.timestamp);
t = Date.create(2024, 2, 29);
print(t.week, t.timestamp, t.format("%Y-%0M-%0D %0h:%0m:%0s"));
t = Date.create(2023, 2, 29);
print(t.day, t.timestamp);
t = Date.create(2100, 1, 1);
print(t.year, t.timestamp);
t = Date.create(2024, 3, 5, 7, 8, 9);
print(t.format("%Y-%0M-%0D %0h:%0m:%0s|%y|%M/%D %h:%m:%s|100%%|%Q|%0Q|%"));
t.year = 2005;
print(t.format("%0y"), t.format("%Y"));
t = Date.create(-28800);
print(t.year, t.month, t.day, t.hour, t.timestamp);

print(Math.random() * 32767, Math.random() * 32767, Math.random() * 32767);
print(Math.round(2.5), Math.round(-2.5), Math.round(-2.4), Math.abs(-3), Math.ceil(1.2), Math.floor(-1.2));
print(Math.sqrt(-1), Math.asin(2), Math.acos(-2), Math.abs("x"), Math.pow(2, 10), Math.pow(2), Math.atan2(1, 1) * 4);
print(Math.sqrt(16), Math.exp(0), Math.log(1), Math.sin(0), Math.cos(0), Math.tan(0), Math.atan(0));

print(Reg.size(), Reg.seti(258, 0, "2b"), Reg.geti(0, "2b"), Reg.geti(0), Reg.geti(1));
print(Reg.seti(-2, 60, "4l"), Reg.geti(60, "4l"), Reg.geti(60, "4b"), Reg.seti(1.25, 10, "fl"), Reg.geti(10, "fl"));
print(Reg.seti(7, 63), Reg.geti(63), Reg.geti(63, "unknown"));
Reg.seti(1, 63, "2l");
