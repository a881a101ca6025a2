// Reading a program's output line by line from a pipe.
#pragma once

#include <functional>
#include <string>

namespace pgpcompat {

// Reads fd to its end and hands each line, without its '\n', to onLine; a last line without
// '\n' counts too. Returns how many reads it took.
//
// Output that comes a little at a time over a long run (gpg checking signatures writes each
// line as soon as it is checked) is read in batches: waking for every line costs more processor
// time than the lines are worth. Short runs and fast output are read at once.
size_t ReadLines(int fd, const std::function<void(const std::string&)>& onLine);

} // namespace pgpcompat
