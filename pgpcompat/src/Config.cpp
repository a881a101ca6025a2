/*
 * Reads config.txt text into a Config and produces the commented default text. ParseConfig goes
 * line by line: it trims, skips blank and # lines, splits at the first '=', lowercases the name,
 * unquotes or strips a comment from the value, and stores it only for the four known names. A name
 * without '=' counts as set to on. A later line for the same name overwrites an earlier one.
 */
#include "Config.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace pgpcompat {

namespace {

// Empty or all-whitespace input gives an empty string.
std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Case-insensitive; anything else, including an empty value and "off", is false.
bool Truthy(const std::string& v)
{
    const std::string l = Lower(v);
    return l == "on" || l == "yes" || l == "true" || l == "1";
}

} // namespace

Config ParseConfig(const std::string& text)
{
    Config config;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const auto eq = t.find('=');
        const std::string name = Lower(Trim(t.substr(0, eq)));
        // A bare name such as "Armor" with no '=' reads as on, like a switch.
        std::string value = eq == std::string::npos ? std::string("on") : Trim(t.substr(eq + 1));
        // A quoted value ends at the next quote, so a '#' inside quotes stays and any text after
        // the closing quote is dropped; an unclosed quote keeps everything after it. For example
        // Comment = "a # b" x gives a # b.
        if (value.size() >= 2 && value.front() == '"') {
            const auto close = value.find('"', 1);
            value = close == std::string::npos ? value.substr(1) : value.substr(1, close - 1);
        } else {
            // An unquoted value ends at a comment.
            const auto hash = value.find('#');
            if (hash != std::string::npos)
                value = Trim(value.substr(0, hash));
        }
        // Comment is stored even when empty, so an empty Comment line still makes the optional
        // hold a value.
        if (name == "myname")
            config.myName = value;
        else if (name == "armor" || name == "armour")
            config.armor = Truthy(value);
        else if (name == "textmode")
            config.textMode = Truthy(value);
        else if (name == "comment")
            config.comment = value;
    }
    return config;
}

std::string DefaultConfigText()
{
    static const char* const lines[] = {
        "# config.txt: settings of the PGP command line in this directory.",
        "# Each setting is one line \"Name = value\"; a \"#\" starts a comment.",
        "# Options on the command line (for instance -a or +comment=\"...\") take precedence.",
        "",
        "# The user id of your own key, used to sign and certify when -u is not given.",
        "# MyName = \"Your Name <you@example.org>\"",
        "",
        "# ASCII armour for every output, as -a does (on or off).",
        "Armor = off",
        "",
        "# Treat input files as text, as -t does (on or off).",
        "TextMode = off",
        "",
        "# A comment line written into ASCII-armoured output.",
        "# Comment = \"\"",
    };
    std::string text;
    // Every line, the last included, ends in CR LF.
    for (const char* l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

} // namespace pgpcompat
