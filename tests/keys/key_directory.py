"""A web server for key lookups on 127.0.0.1: answers from routes.json in its directory.

routes.json maps a request path (as sent, without the query) to a file in the directory, or to
one of these answers: "@slow" (headers, then nothing for a minute), "@huge" (50 MB without a
length), "@redirect <url>". Anything else is 404. Every request path is printed on a line.

Uploads (POST) are taken as keyservers take them: /pks/add (HKP, form field keytext) and
/vks/v1/upload (JSON keytext; answers a token and the addresses of routes' "@vks a@x,b@y" as
unpublished) store the key, which GET /pks/lookup then serves; /vks/v1/request-verify keeps its
body in verify.json. A POST path routed to "@status NNN" is answered with that status and a
small HTML body instead.
"""
import http.server
import json
import urllib.parse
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

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        print("POST " + self.path, flush=True)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        routes_file = os.path.join(self.server.root, "routes.json")
        with open(routes_file) as f:
            routes = json.load(f)
        answer = routes.get(path, "")
        if answer.startswith("@status "):
            status = int(answer.split(" ", 1)[1])
            page = b"<html><body><h1>Refused</h1>\n<a href='http://evil'>click</a>\x1b[31m</body></html>"
            self.send_response(status)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        reply = b"Key added"
        if path == "/pks/add":
            form = urllib.parse.parse_qs(body.decode("ascii"), strict_parsing=True)
            key = form["keytext"][0].encode("ascii")
        elif path == "/vks/v1/upload":
            key = json.loads(body)["keytext"].encode("ascii")
            addresses = answer[len("@vks "):].split(",") if answer.startswith("@vks ") else []
            reply = json.dumps({"key_fpr": "X", "token": "t0ken",
                                "status": {a: "unpublished" for a in addresses}}).encode()
        elif path == "/vks/v1/request-verify":
            with open(os.path.join(self.server.root, "verify.json"), "wb") as f:
                f.write(body)
            key = None
            reply = body
        else:
            self.send_error(404)
            return
        if key is not None:
            with open(os.path.join(self.server.root, "uploaded.asc"), "wb") as f:
                f.write(key)
            routes["/pks/lookup"] = "uploaded.asc"
            with open(routes_file + ".new", "w") as f:
                json.dump(routes, f)
            os.replace(routes_file + ".new", routes_file)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
server.root = sys.argv[2]
server.daemon_threads = True
server.serve_forever()
