// JSON: a configuration with nested arrays parsed, changed and written back.
let config = {name: "station", ports: [], thresholds: {low: 10, high: 90}};
for (let i = 0; i < 30; i++) { config.ports.push({id: i, baud: 9600, mode: "rtu", regs: [i, i + 1, i + 2]}); }
let text = JSON.stringify(config);
let total = 0;
for (let k = 0; k < 6000; k++) {
  let c = JSON.parse(text);
  c.thresholds.high = k;
  total = total + JSON.stringify(c).length + c.ports[k % 30].regs[2];
}
print("json_config", total);
