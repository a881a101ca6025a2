#pragma once

// GO's run for PGP/MIME mail: an encryption or a signature for mail works on the mail's MIME
// entity (the text made a MIME part, written to a scratch file) instead of the input, so that
// the mail can carry PGP's output as RFC 3156 multipart/encrypted or multipart/signed. GO plans
// this run before anything starts; the mail composer writes the entity.

#include "base/CommandLine.h"

#include <QString>

namespace tolvane {

// True when a run with these options works on the entity, with the PGP/MIME mail format: it
// encrypts or signs a file or the clipboard, and decrypts nothing.
bool RunsOnMailEntity(const CommandLineOptions& options, bool pgpMime);

// The entity's file: slxmime.tmp beside the output's scratch file.
QString MailEntityPath(const QString& outputTempFile);

// The options of PGP's run on the entity at entityPath: its exact bytes (binary input) to
// armoured output; a signature alone is detached, one with an encryption is inside it.
CommandLineOptions MailEntityOptions(CommandLineOptions options, const QString& entityPath);

} // namespace tolvane
