"""An SMTP server on 127.0.0.1 that misbehaves on purpose, for the mail tests:

    python3 smtp_misbehave.py PORT MODE OUTDIR CERT KEY [REPLY ...]

MODE:
  drop-after-starttls   answers STARTTLS with 220, then closes the connection
  drop-after-handshake  answers STARTTLS, completes the TLS handshake, then closes
  stall-greeting        accepts the connection and never says a word
  stall-after-data      takes the whole message and never answers it
  slow-data             reads a message slowly (64 KB every 5 ms), so a send is still under way
                        when a test cancels it
  replies               answers the end of each message with the next REPLY (the last one
                        repeats); "250 ..." accepts it
No other mode offers STARTTLS or AUTH. Every message received is noted as OUTDIR/data-N (its
size in bytes) and every accepted one as OUTDIR/msg-N, so a test can count what arrived twice.
A connection that ends inside a message (before its final dot) is no message: it is noted as
OUTDIR/cut-N. Every connection's end is noted as OUTDIR/closed-N.
"""

import asyncio
import os
import ssl
import sys

port, mode, outdir, cert, key = sys.argv[1:6]
replies = sys.argv[6:] or ["250 OK"]
counts = {"data": 0, "msg": 0, "reply": 0, "cut": 0, "closed": 0}


def note(kind, text):
    counts[kind] += 1
    path = os.path.join(outdir, "%s-%d" % (kind, counts[kind]))
    with open(path + ".part", "w") as f:
        f.write(text)
    os.rename(path + ".part", path)


async def session(reader, writer):
    def send(text):
        writer.write(text.encode() + b"\r\n")

    if mode == "stall-greeting":
        await asyncio.sleep(3600)
        return
    send("220 misbehave.test ESMTP")
    offers_tls = mode.startswith("drop-")
    try:
        while True:
            await writer.drain()
            line = await reader.readline()
            if not line:
                break
            command = line.strip().upper()
            if command.startswith(b"EHLO") or command.startswith(b"HELO"):
                send("250-misbehave.test\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN" if offers_tls
                     else "250-misbehave.test\r\n250 8BITMIME")
            elif command == b"STARTTLS" and offers_tls:
                send("220 Ready to start TLS")
                await writer.drain()
                if mode == "drop-after-handshake":
                    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
                    context.load_cert_chain(cert, key)
                    await writer.start_tls(context)
                break
            elif command.startswith(b"MAIL FROM") or command.startswith(b"RCPT TO") or \
                    command in (b"RSET", b"NOOP"):
                send("250 OK")
            elif command == b"DATA":
                send("354 End data with <CR><LF>.<CR><LF>")
                await writer.drain()
                size = 0
                while True:
                    chunk = await reader.readline()
                    if not chunk or chunk == b".\r\n":
                        break
                    if mode == "slow-data" and size // 65536 != (size + len(chunk)) // 65536:
                        await asyncio.sleep(0.005)
                    size += len(chunk)
                if not chunk:
                    note("cut", str(size))
                    break
                note("data", str(size))
                if mode == "stall-after-data":
                    await asyncio.sleep(3600)
                    return
                reply = replies[min(counts["reply"], len(replies) - 1)]
                counts["reply"] += 1
                if reply.startswith("250"):
                    note("msg", str(size))
                send(reply)
            elif command == b"QUIT":
                send("221 Bye")
                await writer.drain()
                break
            else:
                send("502 Not implemented")
    except (ConnectionError, ssl.SSLError):
        pass
    writer.close()
    note("closed", "")


async def main():
    server = await asyncio.start_server(session, "127.0.0.1", int(port), limit=1 << 20)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
