#pragma once

// How GO's e-mail is shaped. With the PGP/MIME format (Setting::MailFormat) the text is made a MIME
// entity before PGP runs: PGP encrypts that entity, or signs it with a detached signature, and
// the mail carries the result as RFC 3156 multipart/encrypted or multipart/signed. The Inline
// format mails PGP's armoured output as the plain-text body. The sender's public key travels as
// an Autocrypt header and/or an application/pgp-keys part (Setting::MailAddKey). PlanMail
// (src/actions) decides the shape before PGP runs; FinishMail builds the message from PGP's output.

#include "MailMessage.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

enum class KeyInMail
{
    None,
    Autocrypt,
    Attachment,
    Both,
};
// "No" (or empty), "Autocrypt", "Attachment", "Both", in any case; anything else counts as No.
KeyInMail ParseKeyInMail(const QString& setting);
// True unless the setting says "Inline" (any case): PGP/MIME is the default.
bool IsPgpMimeFormat(const QString& setting);

struct MailPlan
{
    enum class Shape
    {
        Inline,    // PGP's output is the body
        Encrypted, // PGP encrypted `entity`
        Signed,    // PGP made a detached signature over `entity`
        Package,   // PGP's output is an encrypted package, sent as an attachment
    };
    Shape shape = Shape::Inline;
    QByteArray entity;  // the MIME entity handed to PGP (Encrypted, Signed)
    QString entityPath; // the file holding it; owner-only, removed by RemoveMailEntity
    bool taglineInside = false;
    QString sender; // the From address, for the Autocrypt header
    KeyInMail key = KeyInMail::None;
    QByteArray publicKey; // the armoured key of Setting::PublicKeyFile, when key is not None

    bool rewritesCommandLine() const { return shape == Shape::Encrypted || shape == Shape::Signed; }
};

// The MIME entity of a text, or of a file that is not text (NUL bytes or not UTF-8): an
// attachment with its file name, Base64.
QByteArray ContentEntity(const QByteArray& bytes, const QString& fileName);

// The bytes as text when they are plain text (no NUL byte, valid UTF-8): what ContentEntity
// sends as a text part.
bool AsMailText(const QByteArray& bytes, QString* text);

// Fills message->entity and message->extraHeaders from PGP's output for the planned shape.
// `text` is the inline body (PGP's output with the tagline when not inside). False with a
// readable reason when the signature cannot be read.
bool FinishMail(const MailPlan& plan, const QByteArray& pgpOutput, const QString& packageNote,
                MailMessage* message, QString* error);

void RemoveMailEntity(const MailPlan& plan);

} // namespace tolvane
