#include "KeyBlocks.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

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

// The longest character reference read, without "&" and ";": "#x10FFFF", or a decimal one with
// a leading zero. An "&" looks no further than this for its ";".
constexpr size_t kLongestReference = 9;

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\f\v");
    return s.substr(first, last - first + 1);
}

bool IsBegin(const std::string& line, size_t at)
{
    return line.compare(at, 36, "-----BEGIN PGP PUBLIC KEY BLOCK-----") == 0 ||
           line.compare(at, 37, "-----BEGIN PGP PRIVATE KEY BLOCK-----") == 0;
}

// The character a reference name (between "&" and ";") stands for, appended to out; false when
// the name is not one this reader knows.
bool AppendReference(std::string_view name, std::string& out)
{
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
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string digits(name.substr(hex ? 2 : 1));
        if (digits.empty() || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ')
            return false;
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (!end || *end != '\0')
            return false;
        AppendUtf8(out, cp);
    } else {
        return false;
    }
    return true;
}

// Takes cleaned lines one by one and collects the blocks.
class BlockCollector
{
public:
    BlockCollector(const KeyBlockLimits& limits, KeyBlockScan& scan) : limits_(limits), scan_(scan)
    {
    }

    bool stopped() const { return scan_.stop != KeyBlockStop::None; }

    void line(const std::string& raw)
    {
        scan_.work += raw.size();
        const std::string line = Trim(raw);
        // The marker may follow other text on its line (e.g. "<pre>-----BEGIN"); a BEGIN line
        // inside a block means that block had no END line.
        auto at = line.find("-----BEGIN PGP ");
        while (at != std::string::npos && !IsBegin(line, at))
            at = line.find("-----BEGIN PGP ", at + 1);
        if (at != std::string::npos) {
            if (++scan_.beginLines > limits_.maxBlocks) {
                scan_.stop = KeyBlockStop::TooManyBlocks;
                return;
            }
            inBlock_ = true;
            afterHeaders_ = false;
            current_.assign(line, at, std::string::npos);
            current_ += '\n';
            return;
        }
        if (!inBlock_)
            return;
        if (line.rfind("-----END PGP ", 0) == 0) {
            current_ += line;
            current_ += '\n';
            inBlock_ = false;
            if (!fits(0))
                return;
            bytes_ += current_.size();
            scan_.blocks.push_back(std::move(current_));
            current_.clear();
            return;
        }
        if (line.empty()) {
            // Tags turned into line breaks can leave empty lines inside the base64 part; only
            // the first one, which ends the armour headers, belongs to the block.
            if (!afterHeaders_) {
                current_ += '\n';
                afterHeaders_ = true;
            }
            return;
        }
        if (!afterHeaders_ && line.find(':') == std::string::npos) {
            // No header lines and no blank line before the data: supply the blank line.
            current_ += '\n';
            afterHeaders_ = true;
        }
        current_ += line;
        current_ += '\n';
        fits(0);
    }

private:
    // False, and the scan stopped, when the blocks so far and the one being read are too large.
    bool fits(size_t more)
    {
        if (bytes_ + current_.size() + more <= limits_.maxBytes)
            return true;
        scan_.stop = KeyBlockStop::TooLarge;
        return false;
    }

    const KeyBlockLimits& limits_;
    KeyBlockScan& scan_;
    std::string current_;
    size_t bytes_ = 0;
    bool inBlock_ = false;
    bool afterHeaders_ = false;
};

} // namespace

KeyBlockScan ScanKeyBlocks(const std::string& text, const KeyBlockLimits& limits)
{
    KeyBlockScan scan;
    BlockCollector blocks(limits, scan);
    const size_t n = text.size();
    // Tags become line breaks (a page may end its lines with <br>), references become
    // characters; plain text is only cut into lines.
    const size_t firstMarkup = text.find_first_of("<&");
    bool markup = firstMarkup != std::string::npos;
    scan.work += markup ? firstMarkup + 1 : n;
    std::string line;
    std::string decoded;
    size_t semi = 0;     // the next ";" after the "&" being read, when known
    size_t searched = 0; // text before this has been searched for ";"
    auto put = [&](std::string_view chars) {
        for (const char c : chars) {
            if (c == '\n') {
                blocks.line(line);
                line.clear();
            } else {
                line += c;
            }
        }
    };
    for (size_t i = 0; i < n && !blocks.stopped(); ++i) {
        ++scan.work;
        const char c = text[i];
        if (c == '\n') {
            blocks.line(line);
            line.clear();
        } else if (markup && c == '<') {
            const auto close = text.find('>', i + 1);
            if (close == std::string::npos) {
                // No tag ends: the rest is text. The search went to the end; nothing after
                // this point is searched again.
                scan.work += n - i;
                markup = false;
                line += c;
                continue;
            }
            scan.work += close - i;
            put("\n");
            i = close;
        } else if (markup && c == '&') {
            // The search for ";" goes on from where the last one stopped: "&&&&..." does not
            // look at the same characters again for every "&".
            const size_t end = std::min(n, i + 2 + kLongestReference);
            if (semi <= i) {
                size_t at = std::max(i + 1, searched);
                while (at < end && text[at] != ';')
                    ++at;
                scan.work += at - std::max(i + 1, searched);
                searched = std::max(searched, at < end ? at + 1 : end);
                semi = at < end ? at : 0;
            }
            decoded.clear();
            if (semi > i && semi < end &&
                AppendReference(std::string_view(text).substr(i + 1, semi - i - 1), decoded)) {
                put(decoded);
                i = semi;
            } else {
                line += c;
            }
        } else {
            line += c;
        }
    }
    if (!line.empty() && !blocks.stopped())
        blocks.line(line);
    if (scan.stop != KeyBlockStop::None)
        scan.blocks.clear();
    return scan;
}

std::vector<std::string> ExtractKeyBlocks(const std::string& text)
{
    return ScanKeyBlocks(text).blocks;
}

} // namespace pgpcompat
