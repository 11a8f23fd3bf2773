#!/usr/bin/python3
"""A small Network MIDI 2.0 device for interop tests, written from the
published UDP datagram layout: the signature "MIDI", then commands of one
header word (code, payload length in words, two bytes of command data) and
big-endian payload words. Standard library only.

Roles: "host" waits for an invitation (asking for a PIN with a fixed nonce
when --pin is given); "client" invites --target on the "invite" line.
Lines it takes on standard input:
  invite | send <hex word>... | drop <n> | skip <n> | forget | ping | reset
  | bye <reason> | retransmit <first> <count> | quit
Events it prints, each on a line starting "@@ ":
  ready <port> | skipping <n> | invited <name> | established <name> | pin-wrong | ump <hex word>...
  | pong | bye <reason> | bye-reply | reset | reset-reply | nak <reason> <header>
  | asked <first> <count> | retransmit-error <oldest> | gap <first> <count>
"""

import argparse
import hashlib
import os
import select
import socket
import struct
import sys

INVITATION, INVITATION_AUTH = 0x01, 0x02
ACCEPTED, AUTH_REQUIRED = 0x10, 0x12
PING, PING_REPLY = 0x20, 0x21
RETRANSMIT_REQUEST, RETRANSMIT_ERROR = 0x80, 0x81
RESET, RESET_REPLY = 0x82, 0x83
NAK, BYE, BYE_REPLY, UMP = 0x8F, 0xF0, 0xF1, 0xFF


def say(text):
    sys.stdout.write('@@ ' + text + '\n')
    sys.stdout.flush()


def command(code, data, words):
    return struct.pack('>BBH', code, len(words), data) + b''.join(struct.pack('>I', w) for w in words)


def commands(datagram):
    """The commands of a datagram; None without the signature."""
    if len(datagram) < 4 or datagram[:4] != b'MIDI':
        return None
    out, p = [], 4
    while len(datagram) - p >= 4:
        code, length, data = struct.unpack('>BBH', datagram[p:p + 4])
        end = p + 4 + 4 * length
        if end > len(datagram):
            break
        out.append((code, data, list(struct.unpack('>%dI' % length, datagram[p + 4:end]))))
        p = end
    return out


def text_words(text):
    raw = text.encode('utf-8')
    raw += b'\0' * (-len(raw) % 4)
    return list(struct.unpack('>%dI' % (len(raw) // 4), raw))


def words_text(words):
    raw = b''.join(struct.pack('>I', w) for w in words)
    return raw.split(b'\0', 1)[0].decode('utf-8', 'replace')


def seq_diff(a, b):
    """b - a as a signed 16-bit number."""
    d = (b - a) & 0xFFFF
    return d - 0x10000 if d >= 0x8000 else d


class Device:
    def __init__(self, args):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(('127.0.0.1', args.port))
        self.peer = ('127.0.0.1', args.target) if args.target else None
        self.nonce = args.nonce
        self.established = False
        self.clear_sequences()
        self.drop = 0  # outgoing data datagrams not sent
        self.skip = 0  # incoming data datagrams not read

    def clear_sequences(self):
        self.send_seq, self.expect_seq = 0, 0
        self.history, self.held = {}, {}

    def send(self, *cmds):
        if self.peer:
            self.sock.sendto(b'MIDI' + b''.join(cmds), self.peer)

    def name_payload(self):
        name = text_words(self.args.name) or [0]
        return len(name) << 8, name + text_words('ZJ-DEVICE')

    def invite(self):
        data, payload = self.name_payload()
        self.send(command(INVITATION, data | (1 if self.args.pin else 0), payload))

    def send_ump(self, words):
        seq = self.send_seq
        self.send_seq = (seq + 1) & 0xFFFF
        self.history[seq] = words
        copies = [command(UMP, s, self.history[s]) for s in ((seq - 2) & 0xFFFF, (seq - 1) & 0xFFFF)
                  if s in self.history and s != seq]
        if self.drop > 0:
            self.drop -= 1
            return
        self.send(*(copies + [command(UMP, seq, words)]))

    def deliver(self, seq, words):
        d = seq_diff(self.expect_seq, seq)
        if d < 0 or seq in self.held:
            return
        if d > 0:
            self.held[seq] = words
            say('gap %d %d' % (self.expect_seq, d))
            self.send(command(RETRANSMIT_REQUEST, self.expect_seq, [d << 16]))
            return
        if words:
            say('ump ' + ' '.join('%08x' % w for w in words))
        self.expect_seq = (self.expect_seq + 1) & 0xFFFF
        while self.expect_seq in self.held:
            self.deliver(self.expect_seq, self.held.pop(self.expect_seq))

    def on_command(self, code, data, payload):
        if code == INVITATION and self.args.role == 'host':
            say('invited ' + words_text(payload[:data >> 8]))
            if self.args.pin and data & 1:
                _, rest = self.name_payload()
                self.send(command(AUTH_REQUIRED, (len(text_words(self.args.name)) << 8) | 0,
                                  text_words(self.nonce) + rest))
            else:
                self.accept(words_text(payload[:data >> 8]))
        elif code == INVITATION_AUTH and self.args.role == 'host':
            digest = hashlib.sha256((self.nonce + self.args.pin).encode()).digest()
            if payload[:8] == list(struct.unpack('>8I', digest)):
                self.accept('')
            else:
                say('pin-wrong')
                self.send(command(BYE, 0x43 << 8, []))
        elif code == ACCEPTED and self.args.role == 'client':
            self.established = True
            self.clear_sequences()
            say('established ' + words_text(payload[:data >> 8]))
        elif code == AUTH_REQUIRED and self.args.role == 'client':
            nonce = words_text(payload[:4])[:16]
            digest = hashlib.sha256((nonce + self.args.pin).encode()).digest()
            self.send(command(INVITATION_AUTH, 0, list(struct.unpack('>8I', digest))))
        elif code == PING:
            self.send(command(PING_REPLY, 0, payload))
        elif code == PING_REPLY:
            say('pong')
        elif code == BYE:
            self.send(command(BYE_REPLY, 0, []))
            self.established = False
            say('bye %d' % (data >> 8))
        elif code == BYE_REPLY:
            say('bye-reply')
        elif code == RESET:
            self.send(command(RESET_REPLY, 0, []))
            self.clear_sequences()
            say('reset')
        elif code == RESET_REPLY:
            self.clear_sequences()
            say('reset-reply')
        elif code == NAK:
            say('nak %d %08x' % (data >> 8, payload[0] if payload else 0))
        elif code == RETRANSMIT_REQUEST:
            count = payload[0] >> 16 if payload else 0
            say('asked %d %d' % (data, count))
            wanted = [(data + k) & 0xFFFF for k in range(count)]
            if wanted and all(s in self.history for s in wanted):
                self.send(*[command(UMP, s, self.history[s]) for s in wanted])
            else:
                oldest = min(self.history, key=lambda s: seq_diff(self.send_seq, s)) if self.history \
                    else self.send_seq
                self.send(command(RETRANSMIT_ERROR, 0x0100, [oldest << 16]))
        elif code == RETRANSMIT_ERROR:
            say('retransmit-error %d' % (payload[0] >> 16 if payload else 0))
        elif code == UMP and self.established:
            self.deliver(data, payload)

    def accept(self, name):
        data, payload = self.name_payload()
        self.send(command(ACCEPTED, data, payload))
        self.established = True
        self.clear_sequences()
        say('established ' + name)

    def on_line(self, line):
        parts = line.split()
        if not parts:
            return True
        what, rest = parts[0], parts[1:]
        if what == 'invite':
            self.invite()
        elif what == 'send':
            self.send_ump([int(w, 16) for w in rest])
        elif what == 'drop':
            self.drop = int(rest[0])
        elif what == 'skip':
            self.skip = int(rest[0])
            say('skipping %d' % self.skip)
        elif what == 'forget':
            self.history.clear()
        elif what == 'ping':
            self.send(command(PING, 0, [0x1234]))
        elif what == 'reset':
            self.send(command(RESET, 0, []))
        elif what == 'bye':
            self.send(command(BYE, int(rest[0]) << 8, []))
        elif what == 'retransmit':
            self.send(command(RETRANSMIT_REQUEST, int(rest[0]), [int(rest[1]) << 16]))
        elif what == 'quit':
            return False
        return True

    def run(self):
        say('ready %d' % self.sock.getsockname()[1])
        pending = b''
        while True:
            readable, _, _ = select.select([self.sock, 0], [], [], 1.0)
            if 0 in readable:
                # Read the pipe itself: a buffered reader would hide lines from select.
                chunk = os.read(0, 4096)
                if not chunk:
                    return
                pending += chunk
                while b'\n' in pending:
                    line, pending = pending.split(b'\n', 1)
                    if not self.on_line(line.decode()):
                        return
            if self.sock in readable:
                datagram, sender = self.sock.recvfrom(2048)
                if self.peer is None:
                    self.peer = sender
                if sender != self.peer:
                    continue
                received = commands(datagram) or []
                if self.skip > 0 and any(code == UMP for code, _, _ in received):
                    self.skip -= 1
                    continue
                for code, data, payload in received:
                    self.on_command(code, data, payload)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--role', choices=['host', 'client'], required=True)
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--target', type=int, default=0)
    parser.add_argument('--name', default='PyDevice')
    parser.add_argument('--pin', default='')
    parser.add_argument('--nonce', default='0123456789ABCDEF')
    Device(parser.parse_args()).run()


if __name__ == '__main__':
    main()
