"""Stands in for the widget: reads the suites the example host wrote, asks
the engine behind them for its active downloads over JSON-RPC, and exits 0
only when the settings are complete, owner-only, and the engine answers with
the host's downloads. A wrong secret must be refused."""
import json
import os
import stat
import sys
import time
import urllib.request

suites = os.path.join(os.environ["XDG_CONFIG_HOME"], "tovel", "suites")


def suite(name):
    path = os.path.join(suites, name + ".json")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    assert mode & 0o077 == 0, f"{path} is readable by others ({oct(mode)})"
    with open(path) as f:
        return json.load(f)


def call(url, method, secret):
    body = json.dumps({"jsonrpc": "2.0", "id": "check", "method": method,
                       "params": ["token:" + secret]}).encode()
    req = urllib.request.Request(url, body, {"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=5) as r:
            return json.load(r)
    except urllib.error.HTTPError as e:
        return json.load(e)


main = suite("group.brantoly.tovel.main")
assert main.get("UseEmbeddedAria2") is True, main
builtin = suite("group.brantoly.tovel.builtin")
assert builtin["RPCServerHost"] == "127.0.0.1", builtin
assert builtin["RPCServerEnabledSSL"] is False, builtin
assert len(builtin["RPCServerSecret"]) >= 32, "secret too short"
url = "http://%s:%s%s" % (builtin["RPCServerHost"], builtin["RPCServerPort"], builtin["RPCServerPath"])

for _ in range(50):
    reply = call(url, "aria2.tellActive", builtin["RPCServerSecret"])
    if len(reply.get("result", [])) == 3:
        break
    time.sleep(0.1)
names = sorted(os.path.basename(t["files"][0]["path"]) for t in reply["result"])
assert names == ["holiday-video.mp4", "release-notes.pdf", "tovel-demo.iso"], reply

refused = call(url, "aria2.tellActive", "not-the-secret")
assert refused.get("error", {}).get("message") == "Unauthorized", refused
print("widget settings and engine endpoint ok")
