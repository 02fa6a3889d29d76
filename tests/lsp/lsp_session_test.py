"""Drives `corvane-run --lsp` as an editor does: initialize, open a script,
change it, ask for completion, hover, signature help, symbols and a
definition, shut down. usage: lsp_session_test.py CORVANE_RUN"""

import json
import os
import re
import subprocess
import sys
import unittest

RUNNER = None


class Server:
    def __init__(self):
        self.proc = subprocess.Popen([RUNNER, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.seq = 0

    def send(self, method, params, request=True):
        message = {"jsonrpc": "2.0", "method": method, "params": params}
        if request:
            self.seq += 1
            message["id"] = self.seq
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()
        return self.receive() if request else None

    def receive(self):
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise EOFError("the server closed its output")
            if line == b"\r\n":
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.proc.stdout.read(length))

    def diagnostics_after(self, method, params):
        self.send(method, params, request=False)
        message = self.receive()
        assert message["method"] == "textDocument/publishDiagnostics", message
        return [(d["range"]["start"]["line"], d["severity"], d["message"]) for d in message["params"]["diagnostics"]]


URI = "file:///work/panel.js"
SCRIPT = """\
function blink(port, times) {
  GPIO.set(port, 1);
}
var count = 0;
UART.open(1, 9600);
"""


def at(line, character):
    return {"textDocument": {"uri": URI}, "position": {"line": line, "character": character}}


class Session(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        init = cls.server.send("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        cls.capabilities = init["result"]["capabilities"]
        cls.server.send("initialized", {}, request=False)
        cls.opened = cls.server.diagnostics_after(
            "textDocument/didOpen", {"textDocument": {"uri": URI, "languageId": "javascript", "version": 1, "text": SCRIPT}})

    @classmethod
    def tearDownClass(cls):
        reply = cls.server.send("shutdown", None)
        assert reply["result"] is None
        cls.server.send("exit", None, request=False)
        assert cls.server.proc.wait(timeout=10) == 0

    def change(self, text, version=2):
        return self.server.diagnostics_after(
            "textDocument/didChange",
            {"textDocument": {"uri": URI, "version": version}, "contentChanges": [{"text": text}]})

    def test_capabilities(self):
        self.assertEqual(self.capabilities["textDocumentSync"]["change"], 1)
        self.assertIn(".", self.capabilities["completionProvider"]["triggerCharacters"])

    def test_clean_script_has_no_diagnostics(self):
        self.assertEqual(self.opened, [])

    def test_compiler_errors_are_the_box_text_at_their_line(self):
        cases = [
            ("print(1);\nvar x = ;\n", 1, "parse error at line 2: [;\n]"),
            ("var a = 1;\n\ntry { }\n", 2, "[try] is not implemented"),
            ("switch (a) {\ncase \"s\": break;\n}\n", 1, "parse error at line 2: [s\": break;]"),
            ("var e = Event.get();\nswitch (e.msg) {\ncase Event.NO_SUCH: break;\n}\n", 2,
             "parse error at line 3: [: break;\n}]"),
        ]
        for text, line, message in cases:
            with self.subTest(text=text):
                self.assertEqual(self.change(text), [(line, 1, message)])
        # Box constants are case values, as on the box.
        self.assertEqual(self.change("switch (1) {\ncase Event.UART_RECV: break;\n}\n"), [])

    def test_reviewer_findings(self):
        cases = [
            # the name before its let still means the outer one
            ("var x = 1;\nfunction f() {\n  print(x);\n  let x = 2;\n}\n", [(2, 2, "'x' is used before its let on line 4")]),
            # no hoisting: a function is there once its definition has run
            ("blink();\nfunction blink() { }\n", [(0, 2, "'blink' is used before its definition on line 2")]),
            ("var a = 1; var b = 2; var c = 3\na = b\n++c;\n", [(2, 2, "this ++ continues the line before")]),
            ("var n = 5;\nprint(n + \" items\");\n", [(1, 2, "number + string stops the script")]),
            ("var p = [1];\nif (p == [1]) print(1);\n", [(1, 2, "== on objects compares identity")]),
            ("print(\"1\" == 1);\n", [(0, 2, "== never converts")]),
            ("break;\nwhile (true) { break; }\n", [(0, 1, "misplaced 'break'")]),
            ("return 1;\nfunction f() { return 2; }\n", [(0, 1, "cannot return")]),
            # nothing to say about sound code
            ("var s = \"n=\" + 5;\nvar i = 0;\nfor (var k in s) print(k, s[k]);\nswitch (i) { case 1: break; }\n"
             "while (i < 3) {\n  let y = i;\n  i = y + 1;\n}\nvar o = {a: 1};\nif (o == null) print(o.a);\n", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                found = self.change(text)
                self.assertEqual(len(found), len(expected), found)
                for (line, severity, start), got in zip(expected, found):
                    self.assertEqual(got[:2], (line, severity), got)
                    self.assertTrue(got[2].startswith(start), got)

    def test_completion_of_modules_and_globals(self):
        self.change(SCRIPT + "UART.\n")
        items = {i["label"]: i for i in self.server.send("textDocument/completion", at(5, 5))["result"]["items"]}
        self.assertTrue({"open", "send", "close", "ODD"} <= set(items), sorted(items))
        self.assertEqual(items["open"]["detail"], "UART.open(port, baud, parity, stopbits, wordlength)")
        self.assertIn("Opens (or reopens", items["open"]["documentation"]["value"])
        self.assertEqual(items["ODD"]["detail"], "UART.ODD = 2")
        self.change(SCRIPT + "Packet.Modbus.\n")
        items = {i["label"] for i in self.server.send("textDocument/completion", at(5, 14))["result"]["items"]}
        self.assertIn("isValid", items)
        self.change(SCRIPT + "co\n")
        items = {i["label"]: i for i in self.server.send("textDocument/completion", at(5, 2))["result"]["items"]}
        self.assertTrue({"UART", "Event", "print", "count", "blink", "while"} <= set(items))
        self.assertEqual(items["blink"]["detail"], "blink(port, times)")
        self.assertNotIn("try", items)

    def test_hover_shows_the_manual(self):
        self.change(SCRIPT)
        text = self.server.send("textDocument/hover", at(4, 7))["result"]["contents"]["value"]
        self.assertTrue(text.startswith("```js\nUART.open(port, baud, parity, stopbits, wordlength)\n```"), text)
        self.assertIn("**parity**: default `NOPE`", text)
        self.assertIn("function blink(port, times)", self.server.send("textDocument/hover", at(0, 10))["result"]["contents"]["value"])
        self.assertIsNone(self.server.send("textDocument/hover", at(3, 8))["result"])

    def test_signature_help(self):
        self.change(SCRIPT + "Timer.start(1, 2, \nblink(3, \n")
        help = self.server.send("textDocument/signatureHelp", at(5, 18))["result"]
        self.assertEqual(help["activeParameter"], 2)
        labels = [s["label"] for s in help["signatures"]]
        self.assertIn("Timer.start(id, hour, minute, second)", labels)
        self.assertEqual(len(help["signatures"][help["activeSignature"]]["parameters"]) > 2, True)
        help = self.server.send("textDocument/signatureHelp", at(6, 9))["result"]
        self.assertEqual((help["signatures"][0]["label"], help["activeParameter"]), ("blink(port, times)", 1))

    def test_symbols_and_definition(self):
        self.change(SCRIPT + "blink(GPIO.DATA, 2);\n")
        symbols = self.server.send("textDocument/documentSymbol", {"textDocument": {"uri": URI}})["result"]
        self.assertEqual([(s["name"], s["kind"], s["range"]["start"]["line"], s["range"]["end"]["line"]) for s in symbols],
                         [("blink", 12, 0, 2), ("count", 13, 3, 3)])
        where = self.server.send("textDocument/definition", at(5, 2))["result"]
        self.assertEqual(where, [{"uri": URI, "range": {"start": {"line": 0, "character": 9},
                                                         "end": {"line": 0, "character": 14}}}])
        self.assertEqual(self.server.send("textDocument/definition", at(5, 12))["result"], [])

    def test_editor_snippets_compile(self):
        path = os.path.join(os.path.dirname(__file__), "../../editors/vscode/snippets/box-script.json")
        with open(path, encoding="utf-8") as f:
            snippets = json.load(f)
        for name, snippet in snippets.items():
            body = "\n".join(snippet["body"])
            # placeholders take their default text; tab stops are empty
            body = re.sub(r"\$\{\d+:([^}]*)\}", r"\1", body)
            body = re.sub(r"\$\d+", "", body)
            with self.subTest(snippet=name):
                self.assertEqual([d for d in self.change(body) if d[1] == 1], [])

    def test_unknown_request(self):
        self.assertEqual(self.server.send("workspace/noSuchThing", {})["error"]["code"], -32601)


if __name__ == "__main__":
    RUNNER = sys.argv.pop(1)
    unittest.main()
