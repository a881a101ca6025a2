/*
 * Implements Console on the process's standard input and standard error. Whether it is interactive
 * is decided once, at construction; when it is not, each method returns its refusal (no secret,
 * no, no wait) without printing or reading.
 */
#include "Console.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace pgpcompat {

TtyConsole::TtyConsole(bool noTerminal) : interactive_(!noTerminal && isatty(STDIN_FILENO)) {}

bool TtyConsole::interactive() const
{
    return interactive_;
}

// Strips a trailing CR so CR LF input reads like LF; nullopt at end of input or on a read error.
static std::optional<std::string> ReadLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> TtyConsole::readSecret(const std::string& prompt)
{
    if (!interactive_)
        return std::nullopt;
    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed; typed-ahead
    // input is kept.
    termios old{};
    // When the terminal settings can't be read, the prompt still shows but echo stays on.
    const bool haveAttrs = tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveAttrs) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so output after Enter starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::cerr << prompt << std::flush;
    auto line = ReadLine();
    // The saved settings come back even when input ended.
    if (haveAttrs)
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
    return line;
}

bool TtyConsole::askYesNo(const std::string& prompt)
{
    if (!interactive_)
        return false;
    std::cerr << prompt << std::flush;
    const auto line = ReadLine();
    return line && !line->empty() && (line->front() == 'y' || line->front() == 'Y');
}

void TtyConsole::waitForEnter(const std::string& prompt)
{
    if (!interactive_)
        return;
    std::cerr << prompt << std::flush;
    ReadLine();
}

} // namespace pgpcompat
