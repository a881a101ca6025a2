#!/usr/bin/env python3
"""PGP 2.x test material, made from the standards alone (RFC 1991; RFC 4880's version-3 key,
signature and encrypted-data packets): RSA keys with MD5 fingerprints, IDEA-protected secret
keys, and IDEA-encrypted, MD5-signed messages.

    make_pgp2_material.py DIR

writes into DIR:
  pubring.pgp, secring.pgp  a user's rings: "Pat Legacy" (own key, secret part protected with
                            the pass phrase "pat pass") and "Quinn Legacy" (public only), with
                            the trust packets such rings hold
  quinn.asc                 Quinn's public key alone, armoured
  enc.pgp                   "to Pat" encrypted to Pat's key (binary)
  encsigned.asc             "to Pat, signed by Quinn": signed by Quinn, then encrypted to Pat
  conv.pgp                  conventional: IDEA keyed with MD5("conv pass")
  clear.asc                 clear-signed by Quinn
  signed.pgp                signed by Quinn (compressed, signature before the text)
  detached.txt, detached.sig  a file and Quinn's detached signature of it
  facts.txt                 key ids and fingerprints, "name=value" per line
"""
import base64
import hashlib
import os
import struct
import sys
import zlib

from cryptography.hazmat.primitives.asymmetric import rsa

# ---- IDEA (Lai and Massey), as the OpenPGP references describe it -------------------------


def _mul(a, b):
    a = a or 0x10000
    b = b or 0x10000
    return (a * b) % 0x10001 & 0xFFFF


def idea_subkeys(key):
    k = int.from_bytes(key, "big")
    out = []
    while len(out) < 52:
        for i in range(8):
            out.append((k >> (112 - 16 * i)) & 0xFFFF)
        k = ((k << 25) | (k >> 103)) & ((1 << 128) - 1)
    return out[:52]


def idea_encrypt_block(sub, block):
    x1, x2, x3, x4 = struct.unpack(">4H", block)
    for r in range(8):
        k = sub[6 * r:6 * r + 6]
        x1 = _mul(x1, k[0])
        x2 = (x2 + k[1]) & 0xFFFF
        x3 = (x3 + k[2]) & 0xFFFF
        x4 = _mul(x4, k[3])
        t0 = _mul(k[4], x1 ^ x3)
        t1 = _mul(k[5], (t0 + (x2 ^ x4)) & 0xFFFF)
        t2 = (t0 + t1) & 0xFFFF
        x1 ^= t1
        x4 ^= t2
        x2, x3 = x3 ^ t1, x2 ^ t2
    return struct.pack(">4H", _mul(x1, sub[48]), (x3 + sub[49]) & 0xFFFF,
                       (x2 + sub[50]) & 0xFFFF, _mul(x4, sub[51]))


# The test vector of IDEA's description.
assert idea_encrypt_block(idea_subkeys(bytes.fromhex("00010002000300040005000600070008")),
                          bytes.fromhex("0000000100020003")) == bytes.fromhex("11fbed2b01986de5")


def cfb(key, iv, data):
    """CFB with 64-bit feedback; returns the ciphertext."""
    sub = idea_subkeys(key)
    reg, out = iv, bytearray()
    for i in range(0, len(data), 8):
        chunk = data[i:i + 8]
        ks = idea_encrypt_block(sub, reg)
        c = bytes(p ^ s for p, s in zip(chunk, ks))
        out += c
        reg = (reg + c)[-8:] if len(c) < 8 else c
    return bytes(out)


def encrypted_data(key, plaintext):
    """Symmetrically encrypted data (no integrity check): the random prefix with its two
    repeated octets, then the resynchronised stream."""
    prefix = os.urandom(8)
    prefix += prefix[-2:]
    head = cfb(key, bytes(8), prefix)
    return head + cfb(key, head[2:10], plaintext)


# ---- packets -------------------------------------------------------------------------------


def packet(tag, body, indeterminate=False):
    if indeterminate:
        return bytes([0x80 | tag << 2 | 3]) + body
    if len(body) < 256:
        return bytes([0x80 | tag << 2, len(body)]) + body
    if len(body) < 65536:
        return bytes([0x80 | tag << 2 | 1]) + struct.pack(">H", len(body)) + body
    return bytes([0x80 | tag << 2 | 2]) + struct.pack(">I", len(body)) + body


def mpi_bytes(n):
    return n.to_bytes((n.bit_length() + 7) // 8, "big")


def mpi(n):
    return struct.pack(">H", n.bit_length()) + mpi_bytes(n)


MD5_INFO = bytes.fromhex("3020300c06082a864886f70d020505000410")
CREATED = 0x2E000000  # 1994


class Key:
    def __init__(self, uid, passphrase):
        k = rsa.generate_private_key(public_exponent=65537, key_size=1024)
        nums = k.private_numbers()
        self.n, self.e, self.d = nums.public_numbers.n, nums.public_numbers.e, nums.d
        # PGP 2.x keeps p < q and u = p^-1 mod q.
        self.p, self.q = sorted((nums.p, nums.q))
        self.u = pow(self.p, -1, self.q)
        self.uid = uid.encode()
        self.passphrase = passphrase
        self.keyid = mpi_bytes(self.n)[-8:]
        self.fingerprint = hashlib.md5(mpi_bytes(self.n) + mpi_bytes(self.e)).digest()

    def public_body(self):
        return bytes([3]) + struct.pack(">IH", CREATED, 0) + bytes([1]) + mpi(self.n) + mpi(self.e)

    def secret_body(self):
        parts = [mpi(x) for x in (self.d, self.p, self.q, self.u)]
        csum = sum(b for p in parts for b in p) & 0xFFFF
        if not self.passphrase:
            return self.public_body() + b"\0" + b"".join(parts) + struct.pack(">H", csum)
        key = hashlib.md5(self.passphrase.encode()).digest()
        iv = os.urandom(8)
        reg, out = iv, b""
        for p in parts:
            # The bit count stays clear; each number starts a new CFB stream.
            c = cfb(key, reg, p[2:])
            out += p[:2] + c
            reg = c[-8:]
        return self.public_body() + bytes([1]) + iv + out + struct.pack(">H", csum)

    def sign_digest(self, digest):
        k = (self.n.bit_length() + 7) // 8
        t = MD5_INFO + digest
        em = b"\0\1" + b"\xff" * (k - len(t) - 3) + b"\0" + t
        return pow(int.from_bytes(em, "big"), self.d, self.n)

    def encrypt_session_key(self, session_key):
        k = (self.n.bit_length() + 7) // 8
        m = bytes([1]) + session_key + struct.pack(">H", sum(session_key) & 0xFFFF)
        ps = bytes(b % 255 + 1 for b in os.urandom(k - len(m) - 3))
        em = b"\0\2" + ps + b"\0" + m
        return pow(int.from_bytes(em, "big"), self.e, self.n)


def signature(signer, sigclass, hashed_data, when=CREATED + 86400):
    trailer = bytes([sigclass]) + struct.pack(">I", when)
    digest = hashlib.md5(hashed_data + trailer).digest()
    body = (bytes([3, 5]) + trailer + signer.keyid + bytes([1, 1]) + digest[:2] +
            mpi(signer.sign_digest(digest)))
    return packet(2, body)


def self_signature(key):
    pub = key.public_body()
    return signature(key, 0x10, b"\x99" + struct.pack(">H", len(pub)) + pub + key.uid)


def trust(value):
    return packet(12, bytes([value]))


def literal(data, name, mode=b"b"):
    return packet(11, mode + bytes([len(name)]) + name + struct.pack(">I", CREATED) + data)


def compressed(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -13)
    return packet(8, bytes([1]) + c.compress(data) + c.flush(), indeterminate=True)


def crc24(data):
    crc = 0xB704CE
    for b in data:
        crc ^= b << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def armor(kind, data):
    b64 = base64.b64encode(data).decode()
    lines = [b64[i:i + 64] for i in range(0, len(b64), 64)]
    return ("-----BEGIN PGP %s-----\n\n" % kind + "\n".join(lines) + "\n=" +
            base64.b64encode(struct.pack(">I", crc24(data))[1:]).decode() +
            "\n-----END PGP %s-----\n" % kind)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    pat = Key("Pat Legacy <pat@legacy.example>", "pat pass")
    quinn = Key("Quinn Legacy <quinn@legacy.example>", "quinn pass")

    def public_block(k, with_trust):
        t = (lambda v: trust(v)) if with_trust else (lambda v: b"")
        return (packet(6, k.public_body()) + t(0x87) + packet(13, k.uid) + t(0x03) +
                self_signature(k) + t(0xC7))

    write("pubring.pgp", public_block(pat, True) + public_block(quinn, True))
    write("secring.pgp", packet(5, pat.secret_body()) + packet(13, pat.uid))
    write("quinn.asc", armor("PUBLIC KEY BLOCK", public_block(quinn, False)))

    def to_pat(inner):
        session = os.urandom(16)
        pkesk = packet(1, bytes([3]) + pat.keyid + bytes([1]) + mpi(pat.encrypt_session_key(session)))
        return pkesk + packet(9, encrypted_data(session, compressed(inner)))

    text = b"to Pat\n"
    write("enc.pgp", to_pat(literal(text, b"enc.txt")))
    text2 = b"to Pat, signed by Quinn\n"
    write("encsigned.asc", armor("MESSAGE", to_pat(signature(quinn, 0x00, text2) +
                                                    literal(text2, b"encsigned.txt"))))
    conv = b"conventional\n"
    write("conv.pgp", packet(9, encrypted_data(hashlib.md5(b"conv pass").digest(),
                                               compressed(literal(conv, b"conv.txt")))))
    clear = "Clear text\n- dashed line\nlast line"
    canonical = "Clear text\r\n- dashed line\r\nlast line".encode()
    write("clear.asc", "-----BEGIN PGP SIGNED MESSAGE-----\n\n" +
          clear.replace("\n- ", "\n- - ") + "\n" +
          armor("SIGNATURE", signature(quinn, 0x01, canonical)))
    signed = b"signed by Quinn\n"
    write("signed.pgp", compressed(signature(quinn, 0x00, signed) + literal(signed, b"signed.txt")))
    detached = b"detached data\n"
    write("detached.txt", detached)
    write("detached.sig", signature(quinn, 0x00, detached))
    write("facts.txt", "".join("%s_keyid=%s\n%s_fpr=%s\n" % (
        name, k.keyid.hex().upper(), name, k.fingerprint.hex().upper())
        for name, k in (("pat", pat), ("quinn", quinn))))


if __name__ == "__main__":
    main()
