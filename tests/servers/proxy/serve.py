#!/usr/bin/env python3
"""A loopback proxy of the tests: SOCKS 4, SOCKS 4a, SOCKS 5 (username and
password authentication) and HTTP (CONNECT and absolute addresses, Basic
Proxy-Authorization), all on one port; the first byte tells them apart.

    serve.py --user U --password P --log FILE

Prints PORT=<port> and READY, then serves until killed. Appends one line per
request to FILE: "<kind> <user> <host>:<port> <ok|refused>"; SOCKS 4 carries
only a user id, which must equal U.
"""
import argparse
import base64
import socket
import struct
import sys
import threading


def ricevi(s, n):
    dati = b""
    while len(dati) < n:
        parte = s.recv(n - len(dati))
        if not parte:
            raise ConnectionError("closed")
        dati += parte
    return dati


def fino_a(s, fine):
    dati = b""
    while not dati.endswith(fine):
        parte = s.recv(1)
        if not parte:
            raise ConnectionError("closed")
        dati += parte
        if len(dati) > 65536:
            raise ConnectionError("too long")
    return dati


def inoltra(a, b):
    def copia(da, verso):
        try:
            while True:
                d = da.recv(65536)
                if not d:
                    break
                verso.sendall(d)
        except OSError:
            pass
        for x in (verso, da):
            try:
                x.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    t = threading.Thread(target=copia, args=(b, a), daemon=True)
    t.start()
    copia(a, b)
    t.join()


class Proxy:
    def __init__(self, utente, password, log):
        self.utente = utente
        self.password = password
        self.log = log
        self.blocco = threading.Lock()

    def registra(self, tipo, utente, destinazione, esito):
        with self.blocco, open(self.log, "a", encoding="utf-8") as f:
            f.write(f"{tipo} {utente or '-'} {destinazione} {esito}\n")

    def servi(self, c):
        try:
            primo = ricevi(c, 1)
            if primo == b"\x04":
                self.socks4(c)
            elif primo == b"\x05":
                self.socks5(c)
            else:
                self.http(c, primo)
        except (OSError, ConnectionError, ValueError):
            pass
        finally:
            c.close()

    def socks4(self, c):
        comando, porta = struct.unpack("!BH", ricevi(c, 3))
        ip = ricevi(c, 4)
        utente = fino_a(c, b"\0")[:-1].decode("utf-8", "replace")
        tipo = "SOCKS4"
        host = socket.inet_ntoa(ip)
        if ip[:3] == b"\0\0\0" and ip[3] != 0:
            tipo = "SOCKS4A"
            host = fino_a(c, b"\0")[:-1].decode("utf-8", "replace")
        destinazione = f"{host}:{porta}"
        if comando != 1 or utente != self.utente:
            self.registra(tipo, utente, destinazione, "refused")
            c.sendall(b"\0\x5b" + b"\0" * 6)
            return
        try:
            a = socket.create_connection((host, porta), timeout=10)
        except OSError:
            self.registra(tipo, utente, destinazione, "unreachable")
            c.sendall(b"\0\x5b" + b"\0" * 6)
            return
        a.settimeout(None)
        self.registra(tipo, utente, destinazione, "ok")
        c.sendall(b"\0\x5a" + b"\0" * 6)
        inoltra(c, a)

    def socks5(self, c):
        metodi = ricevi(c, ricevi(c, 1)[0])
        if 2 not in metodi:
            self.registra("SOCKS5", "", "-", "refused")
            c.sendall(b"\x05\xff")
            return
        c.sendall(b"\x05\x02")
        if ricevi(c, 1) != b"\x01":
            return
        utente = ricevi(c, ricevi(c, 1)[0]).decode("utf-8", "replace")
        password = ricevi(c, ricevi(c, 1)[0]).decode("utf-8", "replace")
        if utente != self.utente or password != self.password:
            self.registra("SOCKS5", utente, "-", "refused")
            c.sendall(b"\x01\x01")
            return
        c.sendall(b"\x01\x00")
        _, comando, _, tipo = ricevi(c, 4)
        if tipo == 1:
            host = socket.inet_ntoa(ricevi(c, 4))
        elif tipo == 3:
            host = ricevi(c, ricevi(c, 1)[0]).decode("utf-8", "replace")
        elif tipo == 4:
            host = socket.inet_ntop(socket.AF_INET6, ricevi(c, 16))
        else:
            return
        porta = struct.unpack("!H", ricevi(c, 2))[0]
        destinazione = f"{host}:{porta}"
        risposta = b"\x05%c\x00\x01" + b"\0" * 6
        if comando != 1:
            self.registra("SOCKS5", utente, destinazione, "refused")
            c.sendall(risposta.replace(b"%c", b"\x07"))
            return
        try:
            a = socket.create_connection((host, porta), timeout=10)
        except OSError:
            self.registra("SOCKS5", utente, destinazione, "unreachable")
            c.sendall(risposta.replace(b"%c", b"\x05"))
            return
        a.settimeout(None)
        self.registra("SOCKS5", utente, destinazione, "ok")
        c.sendall(risposta.replace(b"%c", b"\x00"))
        inoltra(c, a)

    def http(self, c, primo):
        testa = primo + fino_a(c, b"\r\n\r\n")
        righe = testa.decode("latin-1").split("\r\n")
        metodo, indirizzo, versione = righe[0].split(" ", 2)
        utente = ""
        ok = False
        altre = []
        for r in righe[1:]:
            if not r:
                continue
            nome, _, valore = r.partition(":")
            if nome.strip().lower() == "proxy-authorization":
                schema, _, dati = valore.strip().partition(" ")
                if schema.lower() == "basic":
                    u, _, p = base64.b64decode(dati).decode("utf-8", "replace").partition(":")
                    utente = u
                    ok = u == self.utente and p == self.password
            else:
                altre.append(r)
        if metodo == "CONNECT":
            host, _, porta = indirizzo.rpartition(":")
        else:
            resto = indirizzo.split("://", 1)[1]
            hostporta, _, percorso = resto.partition("/")
            host, _, porta = hostporta.rpartition(":")
            porta = porta or "80"
            indirizzo = "/" + percorso
        destinazione = f"{host}:{porta}"
        tipo = "HTTP-" + metodo
        if not ok:
            self.registra(tipo, utente, destinazione, "refused")
            c.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                      b"Proxy-Authenticate: Basic realm=\"prova\"\r\n"
                      b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        try:
            a = socket.create_connection((host, int(porta)), timeout=10)
        except OSError:
            self.registra(tipo, utente, destinazione, "unreachable")
            c.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        a.settimeout(None)
        self.registra(tipo, utente, destinazione, "ok")
        if metodo == "CONNECT":
            c.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        else:
            # One request per connection: the server closes after answering.
            altre = [r for r in altre if r.split(":", 1)[0].strip().lower() not in ("connection", "proxy-connection")]
            nuova = "\r\n".join([f"{metodo} {indirizzo} {versione}"] + altre + ["Connection: close", "", ""])
            a.sendall(nuova.encode("latin-1"))
        inoltra(c, a)


def main():
    argomenti = argparse.ArgumentParser()
    argomenti.add_argument("--user", required=True)
    argomenti.add_argument("--password", required=True)
    argomenti.add_argument("--log", required=True)
    a = argomenti.parse_args()
    proxy = Proxy(a.user, a.password, a.log)
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    print(f"PORT={s.getsockname()[1]}", flush=True)
    print("READY", flush=True)
    while True:
        c, _ = s.accept()
        threading.Thread(target=proxy.servi, args=(c,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
