// One run: an operation description handed to its command family, the failure reported, the
// +status= facts written.
#pragma once

#include "Session.h"

#include <string>

namespace pgpcompat {

class App
{
public:
    App(Engine& engine, Console& console, Passphrases& passphrases, std::ostream& out,
        std::ostream& err, Context context);
    // Exit status: 0 success, 1 failure (including a bad signature).
    int run(const Operation& op);

private:
    int help();
    void writeStatus(const Operation& op, int exitStatus);

    Session s_;
};

// PGP's armour comment: each BEGIN line but the clear-signed text's gets a "Comment:" header.
// Control characters are dropped from the comment so it stays one header line.
std::string InsertArmorComment(const std::string& armored, const std::string& comment);

} // namespace pgpcompat
