#include "KeyBlocks.h"

#include <cstdlib>
#include <sstream>

namespace pgpcompat {

namespace {

void AppendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Tags become line breaks (a page may end its lines with <br>), references become characters.
std::string StripMarkup(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '<') {
            const auto close = in.find('>', i);
            if (close == std::string::npos) {
                out.append(in, i, std::string::npos);
                break;
            }
            out += '\n';
            i = close;
        } else if (c == '&') {
            const auto semi = in.find(';', i);
            if (semi == std::string::npos || semi - i > 10) {
                out += c;
                continue;
            }
            const std::string name = in.substr(i + 1, semi - i - 1);
            bool known = true;
            if (name == "amp")
                out += '&';
            else if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name == "nbsp")
                out += ' ';
            else if (name.size() > 1 && name[0] == '#') {
                char* end = nullptr;
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const unsigned long cp =
                    std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
                if (end && *end == '\0' && end != name.c_str() + (hex ? 2 : 1))
                    AppendUtf8(out, cp);
                else
                    known = false;
            } else {
                known = false;
            }
            if (known)
                i = semi;
            else
                out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\f\v");
    return s.substr(first, last - first + 1);
}

bool IsBegin(const std::string& line)
{
    return line.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0) == 0 ||
           line.rfind("-----BEGIN PGP PRIVATE KEY BLOCK-----", 0) == 0;
}

} // namespace

std::vector<std::string> ExtractKeyBlocks(const std::string& text)
{
    const bool markup = text.find('<') != std::string::npos || text.find('&') != std::string::npos;
    std::istringstream in(markup ? StripMarkup(text) : text);
    std::vector<std::string> blocks;
    std::string line;
    std::string current;
    bool inBlock = false;
    bool afterHeaders = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (!inBlock) {
            // The marker may follow other text on its line (e.g. "<pre>-----BEGIN").
            const auto at = line.find("-----BEGIN PGP ");
            if (at == std::string::npos || !IsBegin(line.substr(at)))
                continue;
            inBlock = true;
            afterHeaders = false;
            current = line.substr(at) + "\n";
            continue;
        }
        if (line.rfind("-----END PGP ", 0) == 0) {
            current += line + "\n";
            blocks.push_back(current);
            inBlock = false;
            continue;
        }
        if (line.empty()) {
            // Tags turned into line breaks can leave empty lines inside the base64 part; only
            // the first one, which ends the armour headers, belongs to the block.
            if (!afterHeaders) {
                current += "\n";
                afterHeaders = true;
            }
            continue;
        }
        if (!afterHeaders && line.find(':') == std::string::npos) {
            // No header lines and no blank line before the data: supply the blank line.
            current += "\n";
            afterHeaders = true;
        }
        current += line + "\n";
    }
    return blocks;
}

} // namespace pgpcompat
