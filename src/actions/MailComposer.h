#pragma once

// GO's step that plans its e-mail before PGP runs: the shape of the mail (base/MailShape.h)
// from the page's options and the mail settings, the MIME entity PGP works on, and PGP's run
// turned onto that entity.
//
//   MailPlan plan;
//   CommandLineOptions o = page options;
//   if (!PlanMail(ctx, o, tagline, &plan, &why)) { tell; return; }
//   run PGP with MakeCommandLine(o) when plan.rewritesCommandLine()
//   ... later, with PGP's output:  FinishMail(plan, output, &message, &why)

#include "base/CommandLine.h"
#include "base/MailShape.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

class AppContext;

// Decides the shape of this GO's mail from the page's options and the settings; for Encrypted
// and Signed writes the entity (the input text, the tagline when addTagline, the key when
// attached) and turns `options` into PGP's run on it (binary, armoured, a detached signature
// for Signed). False with a readable reason when the input or the key file cannot be read or
// the entity cannot be written.
bool PlanMail(AppContext& ctx, CommandLineOptions& options, bool addTagline, MailPlan* plan,
              QString* error);

} // namespace tolvane
