#pragma once

// Publishing an own key on the keyserver of the settings (Setting::KeyserverPage): exported
// armoured by PGP, then uploaded the way the server takes keys. HKP servers take a form
// (POST /pks/add, field keytext); verifying keyservers (VKS) take JSON (POST /vks/v1/upload)
// and publish an address only after its owner followed the link the server mails.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tolvane {

class AppContext;

enum class UploadForm
{
    Hkp,
    Vks,
};

// The request that uploads armoredKey: an invalid url when the setting names no http(s) or
// hkp(s) server. VKS when the setting's path starts with /vks or the server is
// keys.openpgp.org; HKP otherwise (hkp:// goes to port 11371 unless one is given).
struct KeyUpload
{
    QUrl url;
    UploadForm form = UploadForm::Hkp;
    QByteArray contentType;
    QByteArray body;
};
KeyUpload KeyUploadRequest(const QString& keyserver, const QByteArray& armoredKey);

// What a server answered, for a message box: one line at most kMaxAnswerChars long, without
// control characters; it is shown as plain text, never as markup.
constexpr int kMaxAnswerChars = 200;
QString ServerAnswerLine(const QByteArray& body);

// The key with this fingerprint as PGP exports it, armoured; waits for PGP. Empty when the
// export failed.
QByteArray ExportArmoredKey(AppContext& ctx, const QString& fingerprint);

// Exports the key with this fingerprint and uploads it; waits for both. Returns whether the
// server took it, and in *report what to tell the user (the server's status and answer, and for
// VKS that a confirmation link is mailed).
bool PublishKey(AppContext& ctx, const QString& fingerprint, QString* report);

// Asks whether to publish (after `headline` and an empty line when given), publishes, and
// tells how it went. Without a keyserver in the settings it says so and asks nothing.
void OfferToPublishKey(AppContext& ctx, const QString& fingerprint, const QString& headline = {});

} // namespace tolvane
