// Sorting station records: insertion sort by a numeric field, by a
// comparison function, and by name (compared byte by byte), then a binary
// search in the sorted list.
var lcg = 4321;
function random(limit) {
  lcg = (lcg * 75 + 74) % 65537;
  return lcg % limit;
}

var SYLLABLES = ["ka", "lo", "mi", "ne", "su", "ta", "ri", "po"];
function stationName(n) {
  return SYLLABLES[n % 8] + SYLLABLES[(n >> 3) % 8] + SYLLABLES[(n * 7) % 8] + "-" + n % 10;
}

function sortByField(list, field) {
  for (var i = 1; i < list.length; i++) {
    var item = list[i];
    var key = item[field];
    var j = i - 1;
    while (j >= 0 && list[j][field] > key) {
      list[j + 1] = list[j];
      j--;
    }
    list[j + 1] = item;
  }
}

function sortWith(list, before) {
  for (var i = 1; i < list.length; i++) {
    var item = list[i];
    var j = i - 1;
    while (j >= 0 && before(item, list[j])) {
      list[j + 1] = list[j];
      j--;
    }
    list[j + 1] = item;
  }
}

// Strings do not compare with <, so names are compared byte by byte.
function nameBefore(a, b) {
  var x = a.name, y = b.name;
  var n = x.length < y.length ? x.length : y.length;
  for (var i = 0; i < n; i++) {
    var d = x.charCodeAt(i) - y.charCodeAt(i);
    if (d != 0) { return d < 0; }
  }
  if (x.length != y.length) { return x.length < y.length; }
  return a.id < b.id;
}

// Strongest signal first, then the lower id.
function signalBefore(a, b) {
  return a.rssi > b.rssi || (a.rssi == b.rssi && a.id < b.id);
}

function findTemperature(list, temp) {
  var lo = 0, hi = list.length - 1;
  while (lo <= hi) {
    var mid = Math.floor((lo + hi) / 2);
    var t = list[mid].temp;
    if (t == temp) { return mid; }
    if (t < temp) { lo = mid + 1; } else { hi = mid - 1; }
  }
  return -1;
}

function orderDigest(list) {
  var d = 0;
  for (var i = 0; i < list.length; i++) { d = (d * 31 + list[i].id) % 1000003; }
  return d;
}

var stations = [];
for (let n = 0; n < 120; n++) {
  stations.push({id: n, name: stationName(n), temp: random(600) - 200, rssi: -50 - random(60)});
}

var digests = 0, found = 0, firstNames = "";
for (let round = 0; round < 200; round++) {
  // New readings arrive before each sort.
  for (let k = 0; k < 30; k++) {
    let s = stations[random(stations.length)];
    s.temp = random(600) - 200;
    s.rssi = -50 - random(60);
  }
  sortByField(stations, "temp");
  digests = (digests + orderDigest(stations)) % 1000003;
  for (let k = 0; k < 50; k++) {
    if (findTemperature(stations, random(600) - 200) >= 0) { found++; }
  }
  sortWith(stations, signalBefore);
  digests = (digests + orderDigest(stations)) % 1000003;
  sortWith(stations, nameBefore);
  digests = (digests + orderDigest(stations)) % 1000003;
  // Back to an unsorted order for the next round.
  for (let k = stations.length - 1; k > 0; k--) {
    let other = random(k + 1);
    let swap = stations[k];
    stations[k] = stations[other];
    stations[other] = swap;
  }
}
sortWith(stations, nameBefore);
for (let k = 0; k < 3; k++) { firstNames = firstNames + stations[k].name + ","; }
print("sort_records", digests, found, firstNames);
