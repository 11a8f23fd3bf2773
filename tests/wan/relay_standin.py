#!/usr/bin/python3
"""A stand-in for the maker's relay service, for the tests of the internet
links: its web API over plain HTTP and its datagrams over UDP, both on
127.0.0.1 only, written from the published tables of requests, replies and
datagram layouts. The datagram port listens on 127.0.0.1, or on the address
that --bind names (a test network namespace's). Python's standard library only.

Start: /usr/bin/python3 relay_standin.py [--reg-every S] [--ack-every S]
       [--expires-in S] [--bind ADDRESS]
It prints one line "@@ ready http=P udp=U control=C" and runs until its
standard input closes.

Policies the relay's published behaviour leaves to the relay:
- Sign-in (POST /v1/login) takes any non-empty token; the token names the
  account: id "acct-" and the first 12 hex digits of SHA-256 of the token,
  name "Account <token>". The ticket is "tk-" and 32 random hex digits, the
  ticket key 32 random bytes; both are new at every sign-in and the older
  ticket of that device is forgotten. "expires" is now + --expires-in
  (default 86400 s); "regEvery" is --reg-every (default 15 s).
- "place": null places the device at "Loopback" (ZZ, 0.0, 0.0, not chosen);
  "hidden" gives no place; an object is kept as the device's chosen place.
- Every registration (type 1) with a known, unexpired ticket and a valid tag
  is acknowledged (0x81) with: the sequence number as the 8 leading bytes,
  the datagram's source as public address, the boot number and --ack-every
  (default 0: keep the current interval). A registration with an expired
  ticket gets notice 5. Unknown tickets and bad tags are dropped.
- The boot number is random (never 0) and new at every scripted restart; a
  restart also forgets every registered address.
- A datagram of another type from an address no registration came from is
  answered with 0x8F (register again), which carries no tag.
- Connect requests (type 3): a device of the same account or one shared
  through an invitation, registered, gets a link: a random 8-byte link id
  (kept for the pair) and an offer (0x83) to both sides, each naming the
  other's registration source as its public address and the other's
  registered local addresses as candidates. The side that asked starts the
  handshake (flag bit 0) and gets flag bit 1. A device that is not allowed
  gives notice 2 (refused); one that is allowed but not registered gives
  notice 3 (not online).
- Forward (type 4) and end link (type 5) for a link id that is not known give
  notice 7 (link id unknown), keyed by the link id in 16 hex digits; known
  ones go to the other side as 0x04 and 0x85.
- Invitation codes are 8 characters of the key-check alphabet
  0123456789ABCDEFGHJKMNPQRSTVWXYZ, valid for 600 s; "sameAccount" is true
  when the accepting device's account made the code. Accepting makes a
  sharing between the two devices (id "sh-" and 16 hex digits).
- "lastSeen" is wall-clock seconds of the last registration; "online" means
  one within 3 x regEvery.

Control interface (HTTP on its own port, JSON in and out):
- POST /answer {"method", "path", "status", "body", "delay", "times"}: the
  path's next answers (all of them when "times" is absent) are this status
  and body, after "delay" seconds. {"clear": true} drops every scripted one.
- POST /send {"device" or "to": "a.b.c.d:port", "type", "payload" (hex),
  "tag": "good" | "bad" | "none", "raw" (hex, sent as it stands)}.
- GET /received: {"http": [{method, path, headers, body}], "udp": [{from,
  hex, type, tagOk}]}; POST /received/clear empties both.
- POST /restart: new boot number, registrations forgotten.
- POST /config {"regEvery", "ackEvery", "expiresIn", "ack" (bool: answer
  registrations), "expire": device id (its ticket expires now)}.
- POST /build {"ticket", "seq", "addrs": ["a.b.c.d:port", ...]}: the hex of
  the registration this relay expects for them, tagged with the ticket's key.
- POST /device {"token", "id", "name", "key"}: a device signed in without a
  web request; answers {"ticket", "key" (Base64)}.
- GET /state: devices, links, sharings and invitations as the relay holds them.
"""

import argparse
import base64
import hashlib
import hmac
import json
import os
import secrets
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
TAG = 16


def tag_of(key, data):
    return hmac.new(key, data, hashlib.sha256).digest()[:TAG]


def framed(key, kind, payload, tag="good"):
    body = b"QR\x01" + bytes([kind]) + payload
    if tag == "none":
        return body
    t = tag_of(key, body)
    if tag == "bad":
        t = bytes([t[0] ^ 0x01]) + t[1:]
    return body + t


def str8(text):
    raw = text.encode()[:255]
    return bytes([len(raw)]) + raw


def str16(text):
    raw = text.encode()
    return struct.pack(">H", len(raw)) + raw


def address_entry(ip, port):
    return socket.inet_aton(ip) + struct.pack(">H", port)


def parse_addr(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


class Reader:
    """Fields that must lie wholly inside the bytes."""

    def __init__(self, data):
        self.data, self.at, self.failed = data, 0, False

    def take(self, n):
        if self.failed or n > len(self.data) - self.at:
            self.failed = True
            return b""
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        p = self.take(1)
        return p[0] if p else 0

    def u16(self):
        p = self.take(2)
        return struct.unpack(">H", p)[0] if p else 0

    def u64(self):
        p = self.take(8)
        return struct.unpack(">Q", p)[0] if p else 0

    def str8(self):
        n = self.u8()
        return self.take(n).decode(errors="replace")


class Relay:
    def __init__(self, args):
        self.lock = threading.RLock()
        self.reg_every = args.reg_every
        self.ack_every = args.ack_every
        self.expires_in = args.expires_in
        self.ack = True
        self.boot = self.new_boot()
        self.devices = {}      # id -> device record
        self.tickets = {}      # ticket -> device id
        self.by_addr = {}      # (ip, port) -> device id
        self.links = {}        # link id bytes -> {"a", "b"}
        self.sharings = {}     # sharing id -> {"a", "b"}
        self.invites = {}      # code -> {"device", "expires"}
        self.scripted = {}     # (method, path) -> list of answers; a None count is for ever
        self.http_seen = []
        self.udp_seen = []
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((args.bind, 0))

    @staticmethod
    def new_boot():
        while True:
            boot = secrets.randbits(32)
            if boot:
                return boot

    # Accounts and devices.

    @staticmethod
    def account_of(token):
        return {"id": "acct-" + hashlib.sha256(token.encode()).hexdigest()[:12], "name": "Account " + token}

    def sign_in(self, token, device_id, name, key_b64, place):
        account = self.account_of(token)
        with self.lock:
            old = self.devices.get(device_id)
            if old:
                self.tickets.pop(old["ticket"], None)
            if place is None:
                geo = {"city": "Loopback", "cc": "ZZ", "lat": 0.0, "lon": 0.0, "chosen": False}
            elif place == "hidden":
                geo = None
            elif isinstance(place, dict):
                geo = dict(place, chosen=True)
            else:
                geo = None
            device = {
                "id": device_id, "name": name, "key": key_b64, "account": account,
                "ticket": "tk-" + secrets.token_hex(16), "ticketKey": secrets.token_bytes(32),
                "expires": int(time.time()) + self.expires_in, "geo": geo,
                "addr": old["addr"] if old else None, "locals": old["locals"] if old else [],
                "lastSeen": old["lastSeen"] if old else 0,
            }
            self.devices[device_id] = device
            self.tickets[device["ticket"]] = device_id
            return device

    def device_of_ticket(self, headers):
        auth = headers.get("Authorization", "")
        if not auth.startswith("Ticket "):
            return None
        device_id = self.tickets.get(auth[len("Ticket "):])
        return self.devices.get(device_id) if device_id else None

    def online(self, device):
        return device["addr"] is not None and time.time() - device["lastSeen"] < 3 * self.reg_every

    def listed(self, device, caller):
        entry = {
            "id": device["id"], "name": device["name"], "online": self.online(device),
            "thisDevice": device["id"] == caller["id"], "lastSeen": device["lastSeen"], "key": device["key"],
        }
        if device["geo"]:
            entry["geo"] = device["geo"]
        return entry

    def allowed(self, a, b):
        if self.devices[a]["account"]["id"] == self.devices[b]["account"]["id"]:
            return True
        return any({s["a"], s["b"]} == {a, b} for s in self.sharings.values())

    # The web API.

    def web(self, method, path, headers, body):
        """(status, reply object or text, delay)."""
        with self.lock:
            self.http_seen.append({"method": method, "path": path, "headers": headers,
                                   "body": body.decode(errors="replace")})
            answers = self.scripted.get((method, path))
            if answers:
                answer = answers[0]
                if answer.get("times") is not None:
                    answer["times"] -= 1
                    if answer["times"] <= 0:
                        answers.pop(0)
                return answer.get("status", 200), answer.get("body", ""), answer.get("delay", 0)
        try:
            request = json.loads(body) if body else {}
        except ValueError:
            return 400, {"ok": False, "error": "The request was not JSON."}, 0
        with self.lock:
            return self.route(method, path, headers, request) + (0,)

    def route(self, method, path, headers, request):
        if method == "POST" and path == "/v1/login":
            token = request.get("token") if isinstance(request, dict) else None
            device = request.get("device") if isinstance(request, dict) else None
            if not isinstance(token, str) or not token:
                return 401, {"ok": False, "error": "The account service did not accept this sign-in."}
            if not isinstance(device, dict) or not device.get("id"):
                return 400, {"ok": False, "error": "The device was not named."}
            d = self.sign_in(token, device["id"], device.get("name", ""), device.get("key", ""),
                             request.get("place"))
            return 200, {
                "ok": True, "ticket": d["ticket"], "key": base64.b64encode(d["ticketKey"]).decode(),
                "expires": d["expires"], "account": d["account"], "udp": {"port": self.udp.getsockname()[1]},
                "regEvery": self.reg_every, "you": {"geo": d["geo"]},
            }
        caller = self.device_of_ticket(headers)
        if caller is None:
            return 401, {"ok": False, "error": "Sign in again."}
        if method == "POST" and path == "/v1/place":
            place = request.get("place")
            if place is None:
                caller["geo"] = {"city": "Loopback", "cc": "ZZ", "lat": 0.0, "lon": 0.0, "chosen": False}
            elif place == "hidden":
                caller["geo"] = None
            else:
                caller["geo"] = dict(place, chosen=True)
            return 200, {"ok": True, "geo": caller["geo"]}
        if method == "GET" and path == "/v1/devices":
            mine = [self.listed(d, caller) for d in self.devices.values()
                    if d["account"]["id"] == caller["account"]["id"]]
            return 200, {"ok": True, "devices": mine}
        if method == "GET" and path == "/v1/links":
            shared = []
            for sid, s in self.sharings.items():
                if caller["id"] in (s["a"], s["b"]):
                    other = self.devices[s["b"] if s["a"] == caller["id"] else s["a"]]
                    shared.append({"id": sid, "accountName": other["account"]["name"],
                                   "device": self.listed(other, caller)})
            return 200, {"ok": True, "links": shared}
        if method == "POST" and path == "/v1/invites":
            code = "".join(secrets.choice(ALPHABET) for _ in range(8))
            expires = int(time.time()) + 600
            self.invites[code] = {"device": caller["id"], "expires": expires}
            return 200, {"ok": True, "code": code, "expires": expires}
        if method == "POST" and path == "/v1/invites/accept":
            invite = self.invites.get(request.get("code") if isinstance(request, dict) else None)
            if invite is None or invite["expires"] < time.time():
                return 404, {"ok": False, "error": "That invitation code is not known or has expired."}
            maker = self.devices[invite["device"]]
            sid = "sh-" + secrets.token_hex(8)
            self.sharings[sid] = {"a": maker["id"], "b": caller["id"]}
            same = maker["account"]["id"] == caller["account"]["id"]
            return 200, {"ok": True, "link": {"id": sid, "sameAccount": same,
                                              "device": {"id": maker["id"], "name": maker["name"],
                                                         "key": maker["key"]}}}
        if method == "DELETE" and path.startswith("/v1/links/"):
            from urllib.parse import unquote
            sid = unquote(path[len("/v1/links/"):])
            sharing = self.sharings.get(sid)
            if sharing is None or caller["id"] not in (sharing["a"], sharing["b"]):
                return 404, {"ok": False, "error": "That sharing is not known."}
            del self.sharings[sid]
            return 200, {"ok": True}
        return 404, {"ok": False, "error": "Not found."}

    # Datagrams.

    def send_to(self, device, kind, payload, tag="good"):
        if device["addr"] is None:
            return
        self.udp.sendto(framed(device["ticketKey"], kind, payload, tag), device["addr"])

    def datagram(self, data, source):
        with self.lock:
            entry = {"from": "%s:%d" % source, "hex": data.hex(), "type": data[3] if len(data) > 3 else -1,
                     "tagOk": False}
            self.udp_seen.append(entry)
            if len(data) < 4 + TAG or data[:3] != b"QR\x01":
                return
            kind, payload = data[3], data[4:-TAG]
            if kind == 0x01:
                r = Reader(payload)
                ticket = r.take(r.u16()).decode(errors="replace")
                device = self.devices.get(self.tickets.get(ticket, ""))
                if device is None or not hmac.compare_digest(tag_of(device["ticketKey"], data[:-TAG]), data[-TAG:]):
                    return
                entry["tagOk"] = True
                seq = r.u64()
                count = r.u8()
                locals_ = []
                for _ in range(count):
                    raw = r.take(6)
                    if len(raw) == 6:
                        locals_.append((socket.inet_ntoa(raw[:4]), struct.unpack(">H", raw[4:])[0]))
                if r.failed:
                    return
                if device["expires"] <= time.time():
                    device["addr"] = source
                    self.send_to(device, 0x8E, bytes([5]) + str8(device["id"]) +
                                 str16("The relay ticket has expired."))
                    return
                if self.ack:
                    device["addr"], device["locals"], device["lastSeen"] = source, locals_, int(time.time())
                    self.by_addr[source] = device["id"]
                    payload = struct.pack(">Q", seq) + address_entry(*source) + struct.pack(
                        ">IH", self.boot, self.ack_every)
                    self.send_to(device, 0x81, payload)
                return
            device = self.devices.get(self.by_addr.get(source, ""))
            if device is None:
                self.udp.sendto(b"QR\x01\x8f", source)
                return
            if not hmac.compare_digest(tag_of(device["ticketKey"], data[:-TAG]), data[-TAG:]):
                return
            entry["tagOk"] = True
            r = Reader(payload)
            if kind == 0x03:
                target = r.str8()
                if r.failed:
                    return
                self.connect(device, target)
            elif kind in (0x04, 0x05):
                link_id = r.take(8)
                if r.failed:
                    return
                link = self.links.get(link_id)
                if link is None or device["id"] not in (link["a"], link["b"]):
                    self.send_to(device, 0x8E, bytes([7]) + str8(link_id.hex()) + str16("That link is not known."))
                    return
                other = self.devices[link["b"] if link["a"] == device["id"] else link["a"]]
                if kind == 0x04:
                    self.send_to(other, 0x04, link_id + payload[8:])
                else:
                    reason = r.str8()
                    del self.links[link_id]
                    self.send_to(other, 0x85, link_id + str8(reason))

    def connect(self, asker, target_id):
        target = self.devices.get(target_id)
        if target is None or target_id == asker["id"] or not self.allowed(asker["id"], target_id):
            self.send_to(asker, 0x8E, bytes([2]) + str8(target_id) + str16("That Orvane is not shared with you."))
            return
        if not self.online(target):
            self.send_to(asker, 0x8E, bytes([3]) + str8(target_id) + str16("That Orvane is not online."))
            return
        link_id = next((k for k, v in self.links.items() if {v["a"], v["b"]} == {asker["id"], target_id}), None)
        if link_id is None:
            link_id = secrets.token_bytes(8)
            self.links[link_id] = {"a": asker["id"], "b": target_id}
        for me, other in ((asker, target), (target, asker)):
            flags = 3 if me is asker else 0
            locals_ = other["locals"]
            payload = (link_id + bytes([flags]) + str8(other["id"]) + str8(other["name"]) +
                       address_entry(*other["addr"]) + bytes([len(locals_)]) +
                       b"".join(address_entry(*a) for a in locals_) + base64.b64decode(other["key"] or ""))
            self.send_to(me, 0x83, payload)

    def receive_loop(self):
        while True:
            data, source = self.udp.recvfrom(65535)
            self.datagram(data, source)

    # Control.

    def control(self, method, path, request):
        with self.lock:
            if method == "POST" and path == "/answer":
                if request.get("clear"):
                    self.scripted.clear()
                else:
                    self.scripted.setdefault((request.get("method", "POST"), request["path"]), []).append(
                        {"status": request.get("status", 200), "body": request.get("body", ""),
                         "delay": request.get("delay", 0), "times": request.get("times")})
                return {}
            if method == "POST" and path == "/send":
                if "device" in request:
                    device = self.devices[request["device"]]
                    to, key = device["addr"], device["ticketKey"]
                else:
                    to, key = parse_addr(request["to"]), bytes.fromhex(request.get("key", "00" * 32))
                if "raw" in request:
                    data = bytes.fromhex(request["raw"])
                else:
                    data = framed(key, request["type"], bytes.fromhex(request.get("payload", "")),
                                  request.get("tag", "good"))
                self.udp.sendto(data, to)
                return {"hex": data.hex()}
            if method == "GET" and path == "/received":
                return {"http": self.http_seen, "udp": self.udp_seen}
            if method == "POST" and path == "/received/clear":
                self.http_seen, self.udp_seen = [], []
                return {}
            if method == "POST" and path == "/restart":
                self.boot = self.new_boot()
                self.by_addr.clear()
                for d in self.devices.values():
                    d["addr"] = None
                return {"boot": self.boot}
            if method == "POST" and path == "/config":
                self.reg_every = request.get("regEvery", self.reg_every)
                self.ack_every = request.get("ackEvery", self.ack_every)
                self.expires_in = request.get("expiresIn", self.expires_in)
                self.ack = request.get("ack", self.ack)
                if "expire" in request:
                    self.devices[request["expire"]]["expires"] = int(time.time()) - 1
                return {}
            if method == "POST" and path == "/build":
                device = self.devices[self.tickets[request["ticket"]]]
                ticket = request["ticket"].encode()
                addrs = [parse_addr(a) for a in request.get("addrs", [])]
                payload = (struct.pack(">H", len(ticket)) + ticket + struct.pack(">Q", request["seq"]) +
                           bytes([len(addrs)]) + b"".join(address_entry(*a) for a in addrs))
                return {"hex": framed(device["ticketKey"], 0x01, payload).hex()}
            if method == "POST" and path == "/device":
                d = self.sign_in(request["token"], request["id"], request.get("name", ""), request.get("key", ""),
                                 None)
                return {"ticket": d["ticket"], "key": base64.b64encode(d["ticketKey"]).decode()}
            if method == "GET" and path == "/state":
                return {
                    "boot": self.boot,
                    "devices": {i: {"name": d["name"], "ticket": d["ticket"], "ticketKey": d["ticketKey"].hex(),
                                    "addr": "%s:%d" % d["addr"] if d["addr"] else None,
                                    "account": d["account"], "geo": d["geo"]} for i, d in self.devices.items()},
                    "links": {k.hex(): v for k, v in self.links.items()},
                    "sharings": self.sharings,
                    "invites": self.invites,
                }
        return None


def handler_class(relay, is_control):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, delay=0):
            if delay:
                time.sleep(delay)
            text = body if isinstance(body, str) else json.dumps(body)
            raw = text.encode()
            try:
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(raw)))
                self.end_headers()
                self.wfile.write(raw)
            except OSError:
                pass  # the caller gave up waiting

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            if is_control:
                try:
                    result = relay.control(self.command, self.path, json.loads(body) if body else {})
                except (KeyError, ValueError, TypeError) as e:
                    self.answer(400, {"error": repr(e)})
                    return
                self.answer(404 if result is None else 200, {"error": "no such control"} if result is None else result)
                return
            headers = {k: v for k, v in self.headers.items()}
            status, reply, delay = relay.web(self.command, self.path, headers, body)
            self.answer(status, reply, delay)

        do_GET = do_POST = do_DELETE = do_PUT = handle_any

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reg-every", type=float, default=15)
    parser.add_argument("--ack-every", type=int, default=0)
    parser.add_argument("--expires-in", type=int, default=86400)
    parser.add_argument("--bind", default="127.0.0.1")
    relay = Relay(parser.parse_args())
    web = ThreadingHTTPServer(("127.0.0.1", 0), handler_class(relay, False))
    control = ThreadingHTTPServer(("127.0.0.1", 0), handler_class(relay, True))
    web.daemon_threads = control.daemon_threads = True
    for target in (web.serve_forever, control.serve_forever, relay.receive_loop):
        threading.Thread(target=target, daemon=True).start()
    print("@@ ready http=%d udp=%d control=%d" % (web.server_address[1], relay.udp.getsockname()[1],
                                                  control.server_address[1]), flush=True)
    sys.stdin.read()  # until the test closes our input
    os._exit(0)


if __name__ == "__main__":
    main()
