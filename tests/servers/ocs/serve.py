#!/usr/bin/env python3
"""A loopback stand-in for an ownCloud-style store's OCS share interface.

    serve.py --log FILE

Answers, under /remote.php/webdav, PROPFIND with a small fixed tree (a root
with quota and display name, the folder "My Docs" holding "doc.txt", the file
"a.txt"), and under /ocs/v2.php/apps/files_sharing/api/v1/shares the share
requests (list, create, delete, change password or expiration) with the XML
such a server sends, keeping the shares in memory. Every request is appended
to FILE as "<method> <raw path and query> <OCS-APIRequest header>". Prints
PORT=<n> and READY, then serves until SIGTERM.
"""
import argparse
import base64
import http.server
import sys
import time
import urllib.parse
from xml.sax.saxutils import escape

API = "/ocs/v2.php/apps/files_sharing/api/v1/shares"
DAV = "/remote.php/webdav"
TREE = {  # path below the store -> (is folder, size)
    "": (True, 0),
    "/My Docs": (True, 0),
    "/My Docs/doc.txt": (False, 5),
    "/a.txt": (False, 3),
}
USER, PASSWORD = "ocs-user", "ocs-password"


class State:
    shares = {}
    next_id = 7


def share_xml(s):
    fields = "".join(f"<{k}>{escape(str(v))}</{k}>" for k, v in s.items())
    return f"<element>{fields}</element>"


def ocs(status, message, data):
    code = 200 if status == "ok" else 404
    return (f'<?xml version="1.0"?>\n<ocs><meta><status>{status}</status><statuscode>{code}</statuscode>'
            f"<message>{escape(message)}</message></meta><data>{data}</data></ocs>").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with open(self.server.log, "a", encoding="utf-8") as f:
            f.write(f"{self.command} {self.path} {self.headers.get('OCS-APIRequest', '-')}\n")

    def reply(self, code, body, ctype="text/xml; charset=utf-8"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        if self.headers.get("Authorization") == expected:
            return True
        self.reply(401, ocs("failure", "Unauthorised", ""))
        return False

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def do_PROPFIND(self):
        self.record()
        self.body()
        if not self.authorised():
            return
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if not path.startswith(DAV):
            return self.reply(405, b"")
        rel = path[len(DAV):].rstrip("/")
        if rel not in TREE:
            return self.reply(404, b"")
        depth = self.headers.get("Depth", "1")
        items = [rel] + ([p for p in TREE if p != rel and p.rsplit("/", 1)[0] == rel] if depth == "1" else [])
        out = ['<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns">']
        for p in items:
            folder, size = TREE[p]
            href = urllib.parse.quote(DAV + p + ("/" if folder else ""))
            name = p.rsplit("/", 1)[-1] or "Files"
            kind = "<d:collection/>" if folder else ""
            quota = ("<d:quota-available-bytes>1000</d:quota-available-bytes>"
                     "<d:quota-used-bytes>8</d:quota-used-bytes>") if p == "" else ""
            out.append(f"<d:response><d:href>{href}</d:href><d:propstat><d:prop>"
                       f"<d:resourcetype>{kind}</d:resourcetype><d:displayname>{escape(name)}</d:displayname>"
                       f"<d:getcontentlength>{size}</d:getcontentlength>"
                       f"<d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</d:getlastmodified>{quota}"
                       f"</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>")
        out.append("</d:multistatus>")
        self.reply(207, "".join(out).encode())

    def api(self):
        self.record()
        self.body()
        if not self.authorised():
            return None
        parts = urllib.parse.urlsplit(self.path)
        if not parts.path.startswith(API):
            self.reply(404, b"not here", "text/plain")
            return None
        return parts.path[len(API):].strip("/"), urllib.parse.parse_qs(parts.query, keep_blank_values=True)

    def do_GET(self):
        r = self.api()
        if r is None:
            return
        _, q = r
        shares = State.shares.values()
        if "path" in q:
            shares = [s for s in shares if s["path"] == q["path"][0]]
        self.reply(200, ocs("ok", "OK", "".join(share_xml(s) for s in shares)))

    def do_POST(self):
        r = self.api()
        if r is None:
            return
        _, q = r
        path = q.get("path", [""])[0]
        if path not in TREE or path == "":
            return self.reply(404, ocs("failure", "Wrong path, file/folder doesn't exist", ""))
        sid = str(State.next_id)
        State.next_id += 1
        token = f"tok{sid}"
        expire = q.get("expireDate", [""])[0]
        s = {"id": sid, "share_type": 3, "uid_owner": USER, "displayname_owner": "OCS User",
             "permissions": 1, "stime": int(time.time()), "expiration": (expire + " 00:00:00") if expire else "",
             "token": token, "uid_file_owner": USER, "displayname_file_owner": "OCS User", "path": path,
             "item_type": "folder" if TREE[path][0] else "file", "mimetype": "text/plain",
             "file_target": path, "share_with": "", "share_with_displayname": "", "mail_send": 0,
             "url": f"http://127.0.0.1:{self.server.server_address[1]}/s/{token}", "name": ""}
        State.shares[sid] = s
        self.reply(200, ocs("ok", "OK", share_xml(s)[len("<element>"):-len("</element>")]))

    def do_PUT(self):
        r = self.api()
        if r is None:
            return
        sid, q = r
        s = State.shares.get(sid)
        if s is None:
            return self.reply(404, ocs("failure", "Wrong share ID, share doesn't exist", ""))
        if "expireDate" in q:
            e = q["expireDate"][0]
            if e and e < time.strftime("%Y-%m-%d"):
                return self.reply(400, ocs("failure", "Expiration date is in the past", ""))
            s["expiration"] = (e + " 00:00:00") if e else ""
        self.reply(200, ocs("ok", "OK", share_xml(s)[len("<element>"):-len("</element>")]))

    def do_DELETE(self):
        r = self.api()
        if r is None:
            return
        sid, _ = r
        if State.shares.pop(sid, None) is None:
            return self.reply(404, ocs("failure", "Wrong share ID, share doesn't exist", ""))
        self.reply(200, ocs("ok", "OK", ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.log = a.log
    print(f"PORT={server.server_address[1]}", flush=True)
    print("READY", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
