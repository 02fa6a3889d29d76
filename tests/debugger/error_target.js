function fail(o) {
  return o.missing.deeper;
}
print("start");
fail({});
print("never");
