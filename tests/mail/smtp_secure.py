"""A submission server for the mail tests: aiosmtpd with TLS and a login.

    python3 smtp_secure.py PORT MODE CERT KEY LOGIN PASSWORD OUTDIR

MODE is "starttls" (STARTTLS required before AUTH and MAIL), "tls" (TLS from the first byte),
"plain" (no TLS, no AUTH), "noauth" (STARTTLS, but no AUTH offered) or "offertls" (STARTTLS
offered but not required, no AUTH: a default local mail server). Every accepted message
is parsed with Python's email package and written to OUTDIR/msg-N.json: the envelope, the raw
text, the decoded Subject, the parser's defects and the MIME tree (content type and parameters
of every part). For multipart/signed the signed entity's exact bytes and the signature go to
msg-N.signed and msg-N.sig; for multipart/encrypted the encrypted part to msg-N.asc.
"""

import asyncio
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def tree(part):
    node = {"type": part.get_content_type(), "params": dict((part.get_params() or [])[1:])}
    disposition = part.get("Content-Disposition")
    if disposition:
        node["disposition"] = str(disposition)
    if part.is_multipart():
        node["parts"] = [tree(p) for p in part.get_payload()]
    return node


def signed_pieces(raw, message):
    """The bytes between the first two boundaries, as the signature covers them."""
    boundary = ("--" + message.get_boundary()).encode()
    body = raw.split(b"\r\n\r\n", 1)[1]
    first = body.index(boundary + b"\r\n") + len(boundary) + 2
    second = body.index(b"\r\n" + boundary, first)
    signature = message.get_payload()[1].get_payload(decode=True)
    return body[first:second], signature


class Sink:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        base = os.path.join(self.outdir, "msg-%d" % self.count)
        if message.get_content_type() == "multipart/signed":
            signed, signature = signed_pieces(raw, message)
            with open(base + ".signed", "wb") as f:
                f.write(signed)
            with open(base + ".sig", "wb") as f:
                f.write(signature)
        if message.get_content_type() == "multipart/encrypted":
            with open(base + ".asc", "wb") as f:
                f.write(message.get_payload()[1].get_payload(decode=True))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": raw.decode("utf-8", "replace"),
            "subject": str(message["Subject"]),
            "autocrypt": str(message["Autocrypt"] or ""),
            "defects": [type(d).__name__ for p in message.walk() for d in p.defects],
            "tree": tree(message),
            "login": getattr(session, "tolvane_login", None),
            "tls": session.ssl is not None,
        }
        with open(base + ".json.part", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(base + ".json.part", base + ".json")
        return "250 Message accepted for delivery"


def main():
    port, mode, cert, key, login, password, outdir = sys.argv[1:8]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == login.encode()
              and auth_data.password == password.encode())
        if ok:
            session.tolvane_login = auth_data.login.decode()
        return AuthResult(success=ok, handled=False)

    kwargs = {}
    if mode == "starttls":
        kwargs = dict(tls_context=context, require_starttls=True, authenticator=authenticator,
                      auth_required=True, auth_require_tls=True)
    elif mode == "noauth":
        kwargs = dict(tls_context=context, require_starttls=True)
    elif mode == "offertls":
        kwargs = dict(tls_context=context)
    elif mode == "tls":
        kwargs = dict(authenticator=authenticator, auth_required=True, auth_require_tls=False)
    controller = Controller(Sink(outdir), hostname="127.0.0.1", port=int(port),
                            ssl_context=context if mode == "tls" else None,
                            ready_timeout=30, **kwargs)
    controller.start()
    print("ready", flush=True)
    try:
        asyncio.get_event_loop().run_until_complete(asyncio.sleep(3600))
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
