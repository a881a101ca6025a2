#include "Args.h"

#include <algorithm>
#include <cctype>

namespace pgpcompat {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<bool> OnOff(const std::string& value)
{
    const std::string v = Lower(value);
    if (v.empty() || v == "on" || v == "yes" || v == "true" || v == "1")
        return true;
    if (v == "off" || v == "no" || v == "false" || v == "0")
        return false;
    return std::nullopt;
}

struct Parser
{
    Operation op;
    std::string error;
    std::optional<Command> keyCommand;
    bool help = false;

    bool fail(std::string message)
    {
        if (error.empty())
            error = std::move(message);
        return false;
    }

    bool setKeyCommand(Command c)
    {
        if (keyCommand && *keyCommand != c)
            return fail("Only one key command may be given at a time.");
        keyCommand = c;
        return true;
    }

    // One "+name" or "+name=value" setting.
    bool setting(const std::string& arg)
    {
        const std::string body = arg.substr(1);
        const auto eq = body.find('=');
        const std::string name = Lower(body.substr(0, eq));
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? body.substr(eq + 1) : std::string();

        auto flag = [&](auto assign) {
            const auto v = OnOff(value);
            if (!v)
                return fail("Invalid value \"" + value + "\" for +" + name + ".");
            assign(*v);
            return true;
        };

        if (name == "for" || name == "force")
            return flag([&](bool v) { op.force = v; });
        if (name == "secretkeys")
            return flag([&](bool v) { op.secretKeys = v; });
        if (name == "bat" || name == "batchmode")
            return flag([&](bool v) { op.batch = v; });
        if (name == "f" || name == "filter")
            return flag([&](bool v) { op.filter = v; });
        if (name == "clear" || name == "clearsig")
            return flag([&](bool v) { op.clearSign = v; });
        if (name == "armor" || name == "armour")
            return flag([&](bool v) { op.armor = v; });
        if (name == "textmode")
            return flag([&](bool v) { op.text = v; });
        if (name == "details")
            return flag([&](bool v) { op.details = v; });
        if (name == "comment") {
            op.comment = value;
            return true;
        }
        if (name == "status") {
            if (value.empty())
                return fail("+status needs a file name.");
            op.statusFile = value;
            return true;
        }
        if (name == "nomdc")
            return flag([&](bool v) { op.allowNoIntegrity = v; });
        if (name == "paper") {
            if (value.empty())
                return fail("+paper needs a file name.");
            op.paper = value;
            return true;
        }
        if (name == "keeprevocation")
            return flag([&](bool v) { op.keepRevocation = v; });
        if (name == "resign")
            return flag([&](bool v) { op.resign = v; });
        if (name == "addsubkey") {
            if (value != "sign" && value != "encrypt")
                return fail("+addsubkey takes sign or encrypt.");
            op.addSubkey = value;
            return true;
        }
        if (name == "expire") {
            op.expire = value;
            return true;
        }
        if (name == "onlykeys") {
            // Fingerprints (40 hex digits) or long key ids (16), separated by commas.
            size_t from = 0;
            do {
                const size_t comma = value.find(',', from);
                std::string id =
                    value.substr(from, comma == std::string::npos ? comma : comma - from);
                if (id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X'))
                    id = id.substr(2);
                const bool hex = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                });
                if (!hex || (id.size() != 16 && id.size() != 40))
                    return fail("+onlykeys takes fingerprints or long key ids, separated by "
                                "commas.");
                for (char& c : id)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                op.onlyKeys.push_back(id);
                from = comma == std::string::npos ? comma : comma + 1;
            } while (from != std::string::npos);
            return true;
        }
        if (name == "myname") {
            op.users.push_back(value);
            return true;
        }
        return fail("Unknown option \"" + arg + "\".");
    }

    // One "-letters" word; may consume the next argument for o, u and z.
    bool letters(const std::vector<std::string>& args, size_t& i)
    {
        const std::string& word = args[i];
        for (size_t p = 1; p < word.size(); ++p) {
            const char c = word[p];
            switch (c) {
            case 'e':
                op.encrypt = true;
                break;
            case 'c':
                op.conventional = true;
                break;
            case 's':
                op.sign = true;
                if (p + 1 < word.size() && word[p + 1] == 'b') {
                    op.detached = true;
                    ++p;
                }
                break;
            case 'a':
                op.armor = true;
                break;
            case 't':
                op.text = true;
                break;
            case 'm':
                op.eyesOnly = true;
                break;
            case 'w':
                op.wipe = true;
                break;
            case 'p':
                op.keepName = true;
                break;
            case 'f':
                op.filter = true;
                break;
            case 'h':
                help = true;
                break;
            case 'k':
                if (!keyLetters(word, p))
                    return false;
                break;
            case 'o':
            case 'u':
            case 'z': {
                if (p + 1 != word.size())
                    return fail(std::string("Option -") + c + " must end its option word.");
                if (i + 1 >= args.size())
                    return fail(std::string("Option -") + c + " needs a value.");
                const std::string& value = args[++i];
                if (c == 'o')
                    op.output = value;
                else if (c == 'u')
                    op.users.push_back(value);
                else
                    op.passphrase = value;
                return true;
            }
            default:
                return fail(std::string("Unknown option \"-") + c + "\" in \"" + word + "\".");
            }
        }
        return true;
    }

    // The letters after k; p points at the k and is left on the last letter used.
    bool keyLetters(const std::string& word, size_t& p)
    {
        if (p + 1 >= word.size())
            return fail("Option -k needs a key command letter (v, c, a, x, r, s, g, e, b, d).");
        const char c = word[++p];
        auto next = [&](char want) {
            if (p + 1 < word.size() && word[p + 1] == want) {
                ++p;
                return true;
            }
            return false;
        };
        switch (c) {
        case 'v':
            if (next('c') || next('v'))
                return setKeyCommand(Command::KeyCheck);
            return setKeyCommand(Command::KeyView);
        case 'c':
            return setKeyCommand(Command::KeyCheck);
        case 'a':
            if (next('x')) { // -kax: extract armoured, as -kxa
                op.keyArmor = true;
                return setKeyCommand(Command::KeyExtract);
            }
            return setKeyCommand(Command::KeyAdd);
        case 'x':
            if (next('a'))
                op.keyArmor = true;
            return setKeyCommand(Command::KeyExtract);
        case 'r':
            return setKeyCommand(Command::KeyRemove);
        case 's':
            return setKeyCommand(Command::KeySign);
        case 'g':
            return setKeyCommand(Command::KeyGenerate);
        case 'e':
            return setKeyCommand(Command::KeyEdit);
        case 'b':
            return setKeyCommand(Command::KeyBackup);
        case 'd':
            return setKeyCommand(Command::KeyRevoke);
        default:
            return fail(std::string("Unknown key command \"-k") + c + "\".");
        }
    }

    bool run(const std::vector<std::string>& args)
    {
        bool optionsEnded = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (!optionsEnded && a == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
                if (!letters(args, i))
                    return false;
            } else if (!optionsEnded && a.size() > 1 && a[0] == '+') {
                if (!setting(a))
                    return false;
            } else if (!optionsEnded && a == "-") {
                // An empty command word: the file is processed as with no letters at all.
            } else {
                op.files.push_back(a);
            }
        }
        return finish();
    }

    bool finish()
    {
        if (help) {
            op.command = Command::Help;
            return true;
        }
        const bool messageLetters = op.encrypt || op.conventional || op.sign || op.eyesOnly;
        if (keyCommand) {
            if (messageLetters || op.keepName)
                return fail("Key commands cannot be combined with -e, -c, -s, -m or -p.");
            op.command = *keyCommand;
            return true;
        }
        if (op.encrypt && op.conventional)
            return fail("Options -e and -c exclude each other.");
        if (messageLetters) {
            if (op.keepName)
                return fail("Option -p applies only when decrypting.");
            if (op.eyesOnly && !op.encrypt && !op.conventional && !op.sign)
                return fail("Option -m needs -e, -c or -s.");
            op.command = Command::EncryptSign;
            return true;
        }
        op.command = Command::Process;
        return true;
    }
};

} // namespace

ParseResult ParseArguments(const std::vector<std::string>& args)
{
    Parser parser;
    if (!parser.run(args))
        return {std::nullopt, parser.error};
    return {parser.op, {}};
}

} // namespace pgpcompat
