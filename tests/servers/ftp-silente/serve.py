#!/usr/bin/env python3
"""A loopback FTP server that goes silent on one command.

It answers the login, the folder commands, TYPE and passive data connections
(EPSV, PASV) like a server should, but never answers the commands named with
--stall (comma-separated verbs, default STOR): the client waits for a reply
that never comes, as with a server or network that stalls in the middle of a
transfer. A data connection opened for such a command is accepted and left
unread.

Every command received is appended to the --log file, one per line, as sent
(the password as "PASS <password>"). Prints "PORT=<n>", then "READY" on
standard output, and serves until it receives SIGTERM or SIGINT.
"""

import argparse
import signal
import socket
import sys
import threading


class Sessione(threading.Thread):
    def __init__(self, connessione, stalli, registro, blocco):
        super().__init__(daemon=True)
        self.c = connessione
        self.stalli = stalli
        self.registro = registro
        self.blocco = blocco
        self.cartella = "/"
        self.dati = None  # listening socket of the passive data connection
        self.tenute = []  # data connections taken and left unread

    def rispondi(self, testo):
        self.c.sendall((testo + "\r\n").encode("utf-8"))

    def annota(self, comando):
        if not self.registro:
            return
        if comando.upper().startswith("PASS "):
            comando = "PASS <password>"
        with self.blocco, open(self.registro, "a", encoding="utf-8") as f:
            f.write(comando + "\n")

    def passivo(self):
        if self.dati:
            self.dati.close()
        self.dati = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.dati.bind(("127.0.0.1", 0))
        self.dati.listen(1)
        return self.dati.getsockname()[1]

    def run(self):
        try:
            self.sessione()
        except OSError:
            pass
        finally:
            self.c.close()
            for tenuta in self.tenute:
                tenuta.close()
            if self.dati:
                self.dati.close()

    def sessione(self):
        self.rispondi("220 ftp-silente ready")
        letto = b""
        while True:
            while b"\n" not in letto:
                blocco = self.c.recv(4096)
                if not blocco:
                    return
                letto += blocco
            riga, letto = letto.split(b"\n", 1)
            comando = riga.decode("utf-8", "replace").rstrip("\r")
            self.annota(comando)
            verbo, _, argomento = comando.partition(" ")
            verbo = verbo.upper()
            if verbo in self.stalli:
                if self.dati:
                    # Take the data connection and leave it unread.
                    self.dati.settimeout(5)
                    try:
                        tenuta, _ = self.dati.accept()
                        self.tenute.append(tenuta)
                    except OSError:
                        pass
                continue  # no reply, ever
            if verbo == "USER":
                self.rispondi("331 Password please.")
            elif verbo == "PASS":
                self.rispondi("230 Logged in.")
            elif verbo == "PWD":
                self.rispondi('257 "%s" is the current directory' % self.cartella.replace('"', '""'))
            elif verbo == "CWD":
                if argomento.startswith("/"):
                    self.cartella = argomento
                else:
                    self.cartella = self.cartella.rstrip("/") + "/" + argomento
                self.rispondi("250 Directory changed.")
            elif verbo == "TYPE":
                self.rispondi("200 Type set.")
            elif verbo == "EPSV":
                self.rispondi("229 Entering Extended Passive Mode (|||%d|)" % self.passivo())
            elif verbo == "PASV":
                porta = self.passivo()
                self.rispondi("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (porta // 256, porta % 256))
            elif verbo in ("NOOP", "MODE", "STRU"):
                self.rispondi("200 OK.")
            elif verbo == "QUIT":
                self.rispondi("221 Goodbye.")
                return
            else:
                self.rispondi("502 Command not implemented.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stall", default="STOR", help="the commands that are never answered (A,B)")
    parser.add_argument("--log", help="file that receives every command")
    argomenti = parser.parse_args()

    ascolto = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ascolto.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ascolto.bind(("127.0.0.1", 0))
    ascolto.listen(8)

    def fine(*_):
        sys.exit(0)

    signal.signal(signal.SIGTERM, fine)
    signal.signal(signal.SIGINT, fine)
    print("PORT=%d" % ascolto.getsockname()[1])
    print("READY", flush=True)

    blocco = threading.Lock()
    while True:
        connessione, _ = ascolto.accept()
        stalli = {v.strip().upper() for v in argomenti.stall.split(",") if v.strip()}
        Sessione(connessione, stalli, argomenti.log, blocco).start()


if __name__ == "__main__":
    main()
