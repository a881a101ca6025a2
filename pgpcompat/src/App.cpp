#include "App.h"

#include "Backup.h"
#include "Commands.h"
#include "Files.h"

#include <ostream>

namespace pgpcompat {

App::App(Engine& engine, Console& console, Passphrases& passphrases, std::ostream& out,
         std::ostream& err, Context context)
    : s_{engine, console, passphrases, out, err, std::move(context), {}, {}, {}}
{
}

int App::run(const Operation& op)
{
    int status = 1;
    std::string error;
    bool settled = false;
    s_.settleFacts = [&](int exitStatus) {
        if (!settled)
            writeStatus(op, exitStatus);
        settled = true;
    };
    try {
        switch (op.command) {
        case Command::EncryptSign:
            status = EncryptSign(s_, op);
            break;
        case Command::Process:
            status = Process(s_, op);
            break;
        case Command::KeyView:
            status = op.details ? ListKeyDetails(s_, op) : ListKeys(s_, op, false);
            break;
        case Command::KeyCheck:
            status = ListKeys(s_, op, true);
            break;
        case Command::KeyAdd:
            status = AddKeys(s_, op);
            break;
        case Command::KeyExtract:
            status = ExtractKey(s_, op);
            break;
        case Command::KeyRemove:
            status = RemoveKey(s_, op);
            break;
        case Command::KeySign:
            status = CertifyKey(s_, op);
            break;
        case Command::KeyGenerate:
            status = GenerateKey(s_, op);
            break;
        case Command::KeyEdit:
            status = op.resign      ? ResignKey(s_, op)
                     : op.addSubkey ? AddSubkey(s_, op)
                                    : EditKey(s_, op);
            break;
        case Command::KeyBackup:
            status = BackupKey(s_, op);
            break;
        case Command::KeyRevoke:
            status = op.keepRevocation ? KeepRevocationOnly(s_, op) : RevokeKey(s_, op);
            break;
        case Command::Help:
            status = help();
            break;
        }
    } catch (const Failure& f) {
        error = f.message;
    } catch (const EngineError& e) {
        error = s_.describeEngineError(e);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        s_.err << "\nError: " << error << "\n";
        s_.err.flush();
        status = 1;
        s_.status.error = error;
    }
    if (!settled)
        writeStatus(op, status);
    s_.settleFacts = nullptr;
    return status;
}

void App::writeStatus(const Operation& op, int exitStatus)
{
    if (!op.statusFile)
        return;
    if (s_.status.operation.empty())
        s_.status.operation = "none";
    try {
        if (IsKeyRingName(*op.statusFile) && FileExists(*op.statusFile))
            throw std::runtime_error("it is a key ring, never replaced");
        WriteFileAtomically(*op.statusFile, FormatStatus(s_.status, exitStatus), true);
    } catch (const std::exception& e) {
        s_.err << "Cannot write the status file '" << *op.statusFile << "': " << e.what() << "\n";
        s_.err.flush();
    }
}

int App::help()
{
    s_.out
        << "pgpcompat: the PGP 2.6 command line on GnuPG.\n"
           "  pgpcompat -e[s][a][t][m][w] file 0xKEYID|userid ... [-o out]  encrypt\n"
           "  pgpcompat -c[a] file [-o out]                             conventional encryption\n"
           "  pgpcompat -s[b][a][t] file [-o out] [+clear] [-u user]    sign\n"
           "  pgpcompat [-p] file [-o out]                              decrypt or verify\n"
           "  pgpcompat sigfile datafile                                check a detached "
           "signature\n"
           "  pgpcompat -kv|-kc [userid]                                list keys (-kc with "
           "signatures)\n"
           "  pgpcompat -ka keyfile                                     add keys (also from web "
           "pages)\n"
           "  pgpcompat -kxa 0xKEYID file                               extract a key, armoured\n"
           "  pgpcompat -kr 0xKEYID                                     remove a key\n"
           "  pgpcompat -ks 0xKEYID [-u user]                           certify a key\n"
           "  pgpcompat -kg 3 -u \"Name <address>\"                       make a key pair\n"
           "  pgpcompat -ke userid +expire=1y                           extend your key\n"
           "  pgpcompat -kb userid -o file [+paper=file]                back up your key, "
           "checked\n"
           "  pgpcompat -kd userid                                      revoke your key\n"
           "Settings: +force +batchmode +f +clear +comment=\"text\" +secretkeys -z passphrase.\n"
           "The home directory is $PGPPATH (else ~/.pgp); the pass phrase comes from PGPPASS.\n";
    return 0;
}

} // namespace pgpcompat
