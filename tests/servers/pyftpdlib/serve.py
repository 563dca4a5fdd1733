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
# A file "drop-after" next to the log, holding a verb (APPE, RNTO, DELE...),
# makes the server carry out the next such command and then close the
# session instead of answering it (once; the file is removed). While a file
# "nlst-dots" is there, NLST lists "." and ".." first, as some servers do.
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

    caduta = os.path.join(os.path.dirname(os.path.abspath(a.log)), "drop-after")

    punti = os.path.join(os.path.dirname(os.path.abspath(a.log)), "nlst-dots")

    def cadi_dopo(verbo):
        try:
            with open(caduta, encoding="ascii") as f:
                if f.read().strip().upper() != verbo.upper():
                    return False
            os.remove(caduta)
            return True
        except OSError:
            return False

    def scrivi(tipo, testo):
        log.write(b'FTP %s: Client "127.0.0.1", "%s"\n' % (tipo, testo.encode("utf8", "surrogateescape")))

    class Gestore(FTPHandler):
        unicode_errors = "surrogateescape"
        banner = "Filovane pyftpdlib test server"

        ultimo = ""

        def pre_process_command(self, line, cmd, arg):
            scrivi(b"command", "PASS <password>" if cmd == "PASS" else line)
            self.ultimo = cmd
            return super().pre_process_command(line, cmd, arg)

        def ftp_NLST(self, path):
            if not os.path.exists(punti):
                return super().ftp_NLST(path)
            originale = self.fs.listdir
            self.fs.listdir = lambda p: [".", ".."] + list(originale(p))
            try:
                return super().ftp_NLST(path)
            finally:
                del self.fs.listdir

        def respond(self, resp, *args, **kwargs):
            if resp[:1] in ("2", "3") and self.ultimo and cadi_dopo(self.ultimo):
                scrivi(b"response", "<session closed before answering>")
                self.ioloop.call_later(0, self.close)
                return None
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
