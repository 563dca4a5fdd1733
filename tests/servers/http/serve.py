#!/usr/bin/env python3
"""Loopback HTTP(S) file server for the download tests.

Serves a folder on 127.0.0.1 on a free port. With --https the same port speaks
both TLS and plain HTTP (the first byte of a connection decides), so a test can
show that a client did or did not fall back to plain HTTP on that address.
Every request is appended to the --log file as "<scheme> <method> <path>".

Prints "PORT=<n>", with --https "CERT=<pem file>", then "READY" on standard
output, and serves until it receives SIGTERM or SIGINT.
"""

import argparse
import functools
import http.server
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading


def genera_certificato(cartella, nome_host):
    cert = os.path.join(cartella, "cert.pem")
    chiave = os.path.join(cartella, "key.pem")
    # Only the usual name also covers the loopback address, so that another
    # name gives a certificate that does not match 127.0.0.1.
    nomi = "DNS:" + nome_host
    if nome_host == "localhost":
        nomi += ",IP:127.0.0.1"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=" + nome_host,
         "-addext", "subjectAltName=" + nomi,
         "-keyout", chiave, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, chiave


class Gestore(http.server.SimpleHTTPRequestHandler):
    registro = None
    blocco = threading.Lock()

    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        pass

    def _annota(self):
        if Gestore.registro:
            schema = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
            with Gestore.blocco, open(Gestore.registro, "a", encoding="utf-8") as f:
                f.write("%s %s %s\n" % (schema, self.command, self.path))

    def do_GET(self):
        self._annota()
        super().do_GET()

    def do_HEAD(self):
        self._annota()
        super().do_HEAD()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    contesto_tls = None

    def get_request(self):
        sock, indirizzo = self.socket.accept()
        if self.contesto_tls is not None:
            sock.settimeout(10)
            try:
                primo = sock.recv(1, socket.MSG_PEEK)
                if primo == b"\x16":
                    sock = self.contesto_tls.wrap_socket(sock, server_side=True)
            except OSError:
                sock.close()
                raise
            sock.settimeout(None)
        return sock, indirizzo


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cartella", help="folder to serve")
    parser.add_argument("--https", action="store_true", help="also speak TLS on the port")
    parser.add_argument("--cert-dir", help="where to write cert.pem and key.pem (default: a temporary folder)")
    parser.add_argument("--host-name", default="localhost", help="certificate name (default localhost, which also covers 127.0.0.1)")
    parser.add_argument("--log", help="file that receives one line per request")
    args = parser.parse_args()

    temporanea = None
    try:
        Gestore.registro = args.log
        gestore = functools.partial(Gestore, directory=args.cartella)
        server = Server(("127.0.0.1", 0), gestore)
        righe = ["PORT=%d" % server.server_address[1]]
        if args.https:
            cartella = args.cert_dir
            if not cartella:
                temporanea = tempfile.mkdtemp(prefix="filovane-https-")
                cartella = temporanea
            cert, chiave = genera_certificato(cartella, args.host_name)
            contesto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            contesto.load_cert_chain(cert, chiave)
            server.contesto_tls = contesto
            righe.append("CERT=" + cert)
        righe.append("READY")
        print("\n".join(righe), flush=True)

        def ferma(_segnale, _frame):
            raise SystemExit(0)

        signal.signal(signal.SIGTERM, ferma)
        signal.signal(signal.SIGINT, ferma)
        server.serve_forever(poll_interval=0.2)
    finally:
        if temporanea:
            shutil.rmtree(temporanea, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
