// A script's own globals: settings and helpers with descriptive names,
// declared before the loop that uses them, as box scripts are written.
var alarmThreshold = 75, alarmHysteresis = 5, sampleInterval = 10, channelCount = 4;
var reportPrefix = "CH", reportSeparator = ";", reportTerminator = "\r\n";
var lastAlarmState = [false, false, false, false];
var alarmsRaised = 0, samplesTaken = 0, reportLength = 0;
function readSensorValue(channel, tick) { return (tick * 7 + channel * 13) % 100; }
function scaleReading(value) { return value * 3 - (value % 4); }
function shouldRaiseAlarm(channel, value) {
  if (lastAlarmState[channel]) { return value > alarmThreshold - alarmHysteresis; }
  return value > alarmThreshold;
}
function formatReading(channel, value) { return reportPrefix + channel + "=" + value; }
function pollChannels(tick) {
  var line = "";
  for (var channel = 0; channel < channelCount; channel++) {
    var value = scaleReading(readSensorValue(channel, tick)) % 101;
    var alarm = shouldRaiseAlarm(channel, value);
    if (alarm && !lastAlarmState[channel]) { alarmsRaised++; }
    lastAlarmState[channel] = alarm;
    line = line + formatReading(channel, value) + reportSeparator;
    samplesTaken++;
  }
  return line + reportTerminator;
}
for (var tick = 0; tick < 70000; tick = tick + 1) {
  reportLength = reportLength + pollChannels(tick).length;
}
print("globals", alarmsRaised, samplesTaken, reportLength);
