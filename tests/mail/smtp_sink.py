"""An SMTP sink for the mail tests, run as an aiosmtpd handler:

    python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtp_sink.RecordingSink OUTDIR

Every accepted message is written to OUTDIR/msg-N.json (sender, recipients, raw text) once
the server has acknowledged it. A few recipient prefixes make the server misbehave so that the
client's stage reporting can be seen: "reject" is refused at RCPT, "nodata" at the end of
DATA, "badquit" makes the server answer QUIT with an error.
"""

import json
import os


class RecordingSink:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("RecordingSink needs the output directory")
        return cls(args[0])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.startswith("nodata") for r in envelope.rcpt_tos):
            return "554 5.6.0 Message refused"
        session.badquit = any(r.startswith("badquit") for r in envelope.rcpt_tos)
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": envelope.original_content.decode("utf-8", "replace"),
        }
        path = os.path.join(self.outdir, "msg-%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(path + ".part", path)
        return "250 Message accepted for delivery"

    async def handle_QUIT(self, server, session, envelope):
        if getattr(session, "badquit", False):
            return "554 5.0.0 Closing in a bad mood"
        return "221 Bye"
