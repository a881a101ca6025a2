// The user's terminal: questions, the passphrase prompt and the closing "press Enter".
#pragma once

#include <optional>
#include <string>

namespace pgpcompat {

class Console
{
public:
    virtual ~Console() = default;
    // True when someone can answer: there is a terminal on standard input.
    virtual bool interactive() const = 0;
    // Reads a line with echo off; nullopt when there is no terminal or input ended.
    virtual std::optional<std::string> readSecret(const std::string& prompt) = 0;
    // Shows prompt and reads a line; true only for an answer starting with y or Y.
    virtual bool askYesNo(const std::string& prompt) = 0;
    virtual void waitForEnter(const std::string& prompt) = 0;
};

// Standard input and standard error of the process.
class TtyConsole : public Console
{
public:
    // noTerminal forces the non-interactive behaviour (the caller knows nobody watches).
    explicit TtyConsole(bool noTerminal);
    bool interactive() const override;
    std::optional<std::string> readSecret(const std::string& prompt) override;
    bool askYesNo(const std::string& prompt) override;
    void waitForEnter(const std::string& prompt) override;

private:
    bool interactive_;
};

} // namespace pgpcompat
