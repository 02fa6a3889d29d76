var p = Packet.Simple.Parser.create(function (x) { print(x); }); p.parse(Bytes.create("ea000141", "hex")); var q = p.__ctrl__;
