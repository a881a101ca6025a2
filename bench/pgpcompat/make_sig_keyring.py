#!/usr/bin/python3
"""Writes a binary OpenPGP keyring of ed25519 keys, each with one user ID and its self-signature,
certified by SIGS other keys of the ring (chosen at random, fixed seed).

Usage: make_sig_keyring.py KEYS SIGS OUT
Crafting the packets here takes seconds; having gpg make 20,000 certifications takes hours."""
import hashlib
import random
import struct
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

ED25519_OID = bytes.fromhex("2b06010401da470f01")
CREATED = 1700000000


def packet(tag, body):
    n = len(body)
    if n < 192:
        head = bytes([n])
    elif n < 8384:
        n -= 192
        head = bytes([(n >> 8) + 192, n & 0xFF])
    else:
        head = b"\xff" + struct.pack(">I", n)
    return bytes([0xC0 | tag]) + head + body


def mpi(data):
    value = int.from_bytes(data, "big")
    raw = value.to_bytes((value.bit_length() + 7) // 8, "big")
    return struct.pack(">H", value.bit_length()) + raw


def subpacket(kind, data):
    return bytes([len(data) + 1, kind]) + data


class Key:
    def __init__(self, index):
        self.secret = Ed25519PrivateKey.generate()
        pub = self.secret.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        self.body = (b"\x04" + struct.pack(">I", CREATED) + b"\x16" + bytes([len(ED25519_OID)]) +
                     ED25519_OID + mpi(b"\x40" + pub))
        self.framed = b"\x99" + struct.pack(">H", len(self.body)) + self.body
        self.fpr = hashlib.sha1(self.framed).digest()
        self.uid = ("Bench Signer %d <signer%d@example.org>" % (index, index)).encode()

    def certify(self, key, sig_type, extra=b""):
        hashed = (subpacket(2, struct.pack(">I", CREATED + 60)) + subpacket(33, b"\x04" + self.fpr)
                  + extra)
        head = bytes([4, sig_type, 22, 8]) + struct.pack(">H", len(hashed)) + hashed
        data = (key.framed + b"\xb4" + struct.pack(">I", len(key.uid)) + key.uid + head +
                b"\x04\xff" + struct.pack(">I", len(head)))
        digest = hashlib.sha256(data).digest()
        sig = self.secret.sign(digest)
        unhashed = subpacket(16, self.fpr[-8:])
        body = (head + struct.pack(">H", len(unhashed)) + unhashed + digest[:2] + mpi(sig[:32]) +
                mpi(sig[32:]))
        return packet(2, body)


def main():
    count, sigs, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(1)
    keys = [Key(i) for i in range(count)]
    with open(out, "wb") as f:
        for i, key in enumerate(keys):
            f.write(packet(6, key.body))
            f.write(packet(13, key.uid))
            # Certify and sign, no expiry.
            f.write(key.certify(key, 0x13, subpacket(27, b"\x03")))
            for j in rng.sample([j for j in range(count) if j != i], min(sigs, count - 1)):
                f.write(keys[j].certify(key, 0x10))


if __name__ == "__main__":
    main()
