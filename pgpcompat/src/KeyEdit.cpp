// -ke: editing one of the user's own keys. Only the expiry is changed here, and only when
// asked for with +expire, so that a front end can extend a key without a dialogue:
//   pgpcompat -ke userid +expire=1y
#include "Commands.h"
#include "Listing.h"

#include <cctype>
#include <ctime>
#include <ostream>

namespace pgpcompat {

namespace {

// "never" or "0", or a count with d (days), w (weeks), m (months of 30 days) or y (years of
// 365 days). Seconds from now; nullopt when unreadable or beyond ten years.
std::optional<unsigned long> ExpirySeconds(const std::string& text)
{
    if (text == "never" || text == "0")
        return 0;
    if (text.size() < 2 || text.size() > 6)
        return std::nullopt;
    unsigned long count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        count = count * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    unsigned long days = 0;
    switch (std::tolower(static_cast<unsigned char>(text.back()))) {
    case 'd':
        days = count;
        break;
    case 'w':
        days = count * 7;
        break;
    case 'm':
        days = count * 30;
        break;
    case 'y':
        days = count * 365;
        break;
    default:
        return std::nullopt;
    }
    if (days == 0 || days > 3660)
        return std::nullopt;
    return days * 86400UL;
}

} // namespace

int EditKey(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -ke userid +expire=1y."};
    if (!op.expire)
        throw Failure{"-ke only changes a key's expiry here: add +expire=1y (or d, w, m, never)."};
    const auto seconds = ExpirySeconds(*op.expire);
    if (!seconds)
        throw Failure{"Cannot read the expiry \"" + *op.expire +
                      "\": use a count with d, w, m or y (at most ten years), or never."};
    const KeyRecord key = s.findKey(op.files[0], true, Session::Purpose::Any);
    s.err << "\nKey to change:\n"
          << FormatKey(key, false) << "  fingerprint " << key.fingerprint << "\n";
    s.engine.setExpiry(key.fingerprint, *seconds);
    const std::time_t until = *seconds ? std::time(nullptr) + std::time_t(*seconds) : 0;
    if (until) {
        char date[16] = {};
        std::strftime(date, sizeof date, "%Y/%m/%d", std::gmtime(&until));
        s.err << "\nKey expires on " << date << ".\n";
    } else {
        s.err << "\nKey never expires.\n";
    }
    return 0;
}

} // namespace pgpcompat
