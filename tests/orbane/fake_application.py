"""A stand-in for the Orbane application, run as its own process (the client
keeps the interpreter lock while it waits for an answer, so the application
cannot share its interpreter).

    python fake_application.py PORT LOG ANSWERS_JSON

Connects to the relay as the application, appends every message it receives
to LOG (one JSON document a line) and answers requests: ANSWERS maps a
request key to the answer's "value", or to {"raw": text} (sent as it is), or to
{"reverse": true} (the value is [request number, 0.0]); keys not listed get no
answer. Prints "ready" once connected.
"""

import json
import sys

from websockets.exceptions import ConnectionClosed
from websockets.sync.client import connect


def main():
    port, log_path, answers = int(sys.argv[1]), sys.argv[2], json.loads(sys.argv[3])
    with connect(f"ws://127.0.0.1:{port}/app", open_timeout=5, close_timeout=1, max_size=None) as app, \
            open(log_path, "a", buffering=1) as log:
        print("ready", flush=True)
        try:
            while True:
                text = app.recv()
                log.write(text + "\n")
                message = json.loads(text)
                if message.get("type") != "request":
                    continue
                key = message["action"]["key"]
                if key not in answers:
                    continue
                answer = answers[key]
                reply = {"key": key.removeprefix("get-"), "client": message["client"], "request": message["request"]}
                if isinstance(answer, dict) and "raw" in answer:
                    app.send(answer["raw"])
                    continue
                if isinstance(answer, dict) and answer.get("reverse"):
                    reply["value"] = [float(message["request"]), 0.0]
                elif isinstance(answer, dict) and answer.get("omit"):
                    pass
                else:
                    reply["value"] = answer
                # A decoy for another client first: it must be skipped.
                app.send(json.dumps(dict(reply, client="someone-else", value="decoy")))
                app.send(json.dumps(reply))
        except ConnectionClosed:
            pass


if __name__ == "__main__":
    main()
