#!/usr/bin/python3
# A pyftpdlib server for the tests (Debian python3-pyftpdlib), started by the
# start script of this folder: one user, one folder, loopback only.
#
#   serve.py --port N --user U --password-file F --root DIR --log FILE --pid FILE
#
# Names are bytes as on the disk (surrogate escapes both ways), so names that
# are not UTF-8 list and transfer unchanged. The protocol log has the lines of
# vsftpd's log_ftp_protocol, which the tests read:
#   FTP command: Client "127.0.0.1", "STOR x"
#   FTP response: Client "127.0.0.1", "226 Transfer complete."
# SIGUSR1 drops every open session (the listener stays); SIGTERM stops.
import argparse
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password-file", required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--pid", required=True)
    a = p.parse_args()

    with open(a.password_file, encoding="ascii") as f:
        password = f.read().strip()
    log = open(a.log, "ab", buffering=0)

    def scrivi(tipo, testo):
        log.write(b'FTP %s: Client "127.0.0.1", "%s"\n' % (tipo, testo.encode("utf8", "surrogateescape")))

    class Gestore(FTPHandler):
        unicode_errors = "surrogateescape"
        banner = "Filovane pyftpdlib test server"

        def pre_process_command(self, line, cmd, arg):
            scrivi(b"command", "PASS <password>" if cmd == "PASS" else line)
            return super().pre_process_command(line, cmd, arg)

        def respond(self, resp, *args, **kwargs):
            scrivi(b"response", resp)
            return super().respond(resp, *args, **kwargs)

    autorizzazioni = DummyAuthorizer()
    autorizzazioni.add_user(a.user, password, a.root, perm="elradfmwMT")
    Gestore.authorizer = autorizzazioni
    Gestore.permit_foreign_addresses = False
    Gestore.masquerade_address = None
    server = FTPServer(("127.0.0.1", a.port), Gestore)
    server.max_cons = 256

    def interrompi_sessioni(*_):
        def chiudi():
            for oggetto in list(server.ioloop.socket_map.values()):
                if isinstance(oggetto, FTPHandler):
                    oggetto.close()
        server.ioloop.call_later(0, chiudi)

    signal.signal(signal.SIGUSR1, interrompi_sessioni)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(a.pid, "w", encoding="ascii") as f:
        f.write(str(os.getpid()))
    import logging
    logging.basicConfig(level=logging.ERROR)
    server.serve_forever(timeout=0.05)


if __name__ == "__main__":
    main()
