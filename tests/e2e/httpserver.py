"""A small HTTP server on 127.0.0.1 for the download scenarios and the
download benchmark: serves the files of one folder on an ephemeral port, with
behaviours chosen per path, and records every request.

Per-path options (set with `server.set(path, **options)`):
  no_length=True      no Content-Length; the body ends when the connection closes
  drop_after=N        announce the whole file, send N bytes, then drop the connection
  trickle=(n, s)      send n bytes, then sleep s seconds, until the body is sent
  last_modified=T     Last-Modified from the Unix time T (default: the file's time)
  auth=(user, pw)     Basic authentication; a wrong or missing one gets 401
A path without a file gets a 404 HTML page with its own Content-Length.
Requests are recorded as (method, path, Authorization, User-Agent).

The server stops by itself after `lifetime` seconds. As a program:
  python3 httpserver.py FOLDER PORTFILE [LIFETIME]
writes the port to PORTFILE and serves until killed or the lifetime is over.
"""
import base64
import email.utils
import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse

NOT_FOUND_PAGE = (b"<!DOCTYPE html>\n<html>\n<head>\n<title>404 Not Found</title>\n</head>\n"
                  b"<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p>"
                  b"<hr><address>Microsoft-IIS/10.0 test server</address></body>\n</html>\n")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KxTestServer/1.0"

    def log_message(self, fmt, *args):  # quiet: requests are recorded instead
        pass

    def do_GET(self):
        srv = self.server.owner
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        options = srv.options.get(path, {})
        srv.record(self.command, path, self.headers.get("Authorization"), self.headers.get("User-Agent"))

        auth = options.get("auth")
        if auth:
            expected = "Basic " + base64.b64encode(("%s:%s" % auth).encode()).decode()
            if self.headers.get("Authorization") != expected:
                body = b"<html><head><title>401 Unauthorized</title></head></html>"
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="kx"')
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return

        file = os.path.join(srv.folder, path.lstrip("/"))
        if not path.lstrip("/") or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(NOT_FOUND_PAGE)))
            self.end_headers()
            self.wfile.write(NOT_FOUND_PAGE)
            return

        size = os.path.getsize(file)
        stamp = options.get("last_modified", os.path.getmtime(file))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Last-Modified", email.utils.formatdate(stamp, usegmt=True))
        if options.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()

        limit = options.get("drop_after", size)
        trickle = options.get("trickle")
        chunk = trickle[0] if trickle else 256 * 1024
        sent = 0
        try:
            with open(file, "rb") as f:
                while sent < limit:
                    data = f.read(min(chunk, limit - sent))
                    if not data:
                        break
                    self.wfile.write(data)
                    sent += len(data)
                    srv.add_sent(len(data))
                    if trickle and sent < limit:
                        self.wfile.flush()
                        time.sleep(trickle[1])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        if sent < size:
            # The connection breaks before the announced length.
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class TestHttpServer:
    """Serves `folder` on 127.0.0.1 (ephemeral port) from a background thread."""

    def __init__(self, folder, lifetime=600):
        self.folder = folder
        self.options = {}
        self.requests = []
        self.bytes_sent = 0
        self._lock = threading.Lock()
        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.owner = self
        self.port = self._httpd.server_address[1]
        self._thread = threading.Thread(target=self._httpd.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._timer = threading.Timer(lifetime, self.stop)
        self._timer.daemon = True
        self._stopped = False

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

    def set(self, path, **options):
        self.options["/" + path.lstrip("/")] = options

    def record(self, method, path, authorization, agent):
        with self._lock:
            self.requests.append((method, path, authorization, agent))

    def add_sent(self, n):
        with self._lock:
            self.bytes_sent += n

    def requests_for(self, path):
        with self._lock:
            return [r for r in self.requests if r[1] == "/" + path.lstrip("/")]

    def start(self):
        self._thread.start()
        self._timer.start()
        return self

    def stop(self):
        if self._stopped:
            return
        self._stopped = True
        self._timer.cancel()
        self._httpd.shutdown()
        self._httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def main(argv):
    folder, port_file = argv[1], argv[2]
    lifetime = float(argv[3]) if len(argv) > 3 else 600
    server = TestHttpServer(folder, lifetime).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.port))
    os.replace(port_file + ".tmp", port_file)
    end = time.monotonic() + lifetime
    try:
        while time.monotonic() < end and not server._stopped:
            time.sleep(0.2)
    except KeyboardInterrupt:
        pass
    server.stop()


if __name__ == "__main__":
    main(sys.argv)
