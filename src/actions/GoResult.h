#pragma once

// GO's decryptions ask PGP for the facts of the message (+status=) and show their verdict in
// the result window; a message without integrity protection is decrypted only after the user
// chose to.

#include <QString>
#include <QStringList>

#include <memory>

namespace tolvane {

class AppContext;
class PgpRunRecord;
struct ResultFacts;

// Where GO's decryption facts go: AppDir + "tvlres.tmp".
QString GoFactsPath(const AppContext& ctx);

// GO's arguments with the request for the facts file (and, when allowed, the option that
// decrypts a message without integrity protection) added at their end.
QStringList WithFactsRequest(const QStringList& args, const QString& factsPath,
                             bool allowNoIntegrity);

// The facts file of this run is complete (PGP writes it whole, as its last act).
bool FactsWritten(const QString& factsPath);

// After a decryption's wait: reads the facts (waiting briefly when the output came first),
// shows the result window, removes the facts file. Returns true when PGP refused the message
// for want of integrity protection (the page may then ask whether to decrypt it anyway).
// The facts read go to *read when given (read stays false when there were none). Given the
// run, the brief wait ends as soon as PGP has ended: what it has not written by then never comes.
bool ShowDecryptionResult(AppContext& ctx, bool outputReady, ResultFacts* read = nullptr,
                          std::shared_ptr<PgpRunRecord> run = {});

// Asks whether to decrypt a message without integrity protection anyway; true for yes.
bool AgreesToDecryptWithoutIntegrity(AppContext& ctx);

} // namespace tolvane
