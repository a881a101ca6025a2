"""A web server for key lookups on 127.0.0.1: answers from routes.json in its directory.

routes.json maps a request path (as sent, without the query) to a file in the directory, or to
one of these answers: "@slow" (headers, then nothing for a minute), "@huge" (50 MB without a
length), "@redirect <url>". Anything else is 404. Every request path is printed on a line.
"""
import http.server
import json
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        print("GET " + self.path, flush=True)
        with open(os.path.join(self.server.root, "routes.json")) as f:
            routes = json.load(f)
        answer = routes.get(path)
        if answer is None:
            self.send_error(404)
            return
        if answer.startswith("@redirect "):
            self.send_response(302)
            self.send_header("Location", answer.split(" ", 1)[1])
            self.end_headers()
            return
        self.send_response(200)
        if answer == "@slow":
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            return
        if answer == "@huge":
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            chunk = b"\x99" * (1 << 20)
            try:
                for _ in range(50):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        with open(os.path.join(self.server.root, answer), "rb") as f:
            body = f.read()
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
server.root = sys.argv[2]
server.daemon_threads = True
server.serve_forever()
