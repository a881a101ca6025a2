// GnuPG's machine-readable key listing (--with-colons --fixed-list-mode) read into KeyRecords.
#pragma once

#include "Engine.h"

#include <functional>
#include <string>
#include <vector>

namespace pgpcompat {

class ColonParser
{
public:
    // onKey returns false when no more keys are wanted.
    explicit ColonParser(std::function<bool(const KeyRecord&)> onKey);
    void line(const std::string& l); // one line without its line end
    void finish();                   // hands over the last key
    bool stopped() const { return stopped_; }

private:
    void emit();
    std::function<bool(const KeyRecord&)> onKey_;
    KeyRecord current_;
    bool haveKey_ = false;
    bool inSubkey_ = false;
    bool expectPrimaryFpr_ = false;
    bool stopped_ = false;
};

// The fields of one line, split at every colon.
std::vector<std::string> ColonFields(const std::string& line);

// Undoes GnuPG's \xNN escapes in colon fields.
std::string UnescapeColonField(const std::string& s);

} // namespace pgpcompat
