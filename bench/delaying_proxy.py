"""An HTTP reverse proxy on 127.0.0.1 that holds every request for a fixed
delay before passing it on to a server on 127.0.0.1: an object store's
first-byte latency, in front of a local S3 endpoint.

  python bench/delaying_proxy.py UPSTREAM_PORT DELAY_MS

Prints the port it listens on, then serves until killed. One thread per
client connection, each with its own keep-alive connection upstream, so many
requests wait out their delay at once, as they would at a remote store.
"""
import http.client
import socket
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Hop-by-hop headers are the proxy's own business on each side.
HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "te", "trailer", "upgrade"}


def handler(upstream_port: int, delay: float):
    class Delaying(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        upstream = None

        def setup(self):
            super().setup()
            # Headers and body go out in separate writes: without this, the
            # second waits for the client's delayed acknowledgement.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def log_message(self, *args):
            pass

        def _ask(self, body, headers):
            self.upstream.request(self.command, self.path, body=body, headers=headers)
            # The server too writes headers and body apart: acknowledge at
            # once, or it waits for the delayed acknowledgement between them.
            self.upstream.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            return self.upstream.getresponse()

        def _forward(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            time.sleep(delay)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
            if self.upstream is None:
                self.upstream = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=60)
            try:
                response = self._ask(body, headers)
            except (http.client.HTTPException, OSError):
                self.upstream.close()  # a stale keep-alive connection: once more on a new one
                response = self._ask(body, headers)
            data = response.read()
            self.send_response_only(response.status, response.reason)
            for key, value in response.getheaders():
                if key.lower() not in HOP_BY_HOP and (key.lower() != "content-length" or self.command == "HEAD"):
                    self.send_header(key, value)
            if self.command != "HEAD":
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        do_GET = do_PUT = do_POST = do_HEAD = do_DELETE = _forward

    return Delaying


def main():
    upstream_port, delay_ms = int(sys.argv[1]), float(sys.argv[2])
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler(upstream_port, delay_ms / 1000))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
