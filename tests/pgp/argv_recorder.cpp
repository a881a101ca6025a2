// A stand-in for PGP in tests: records how it was started and, when asked, behaves a little like
// PGP (prints to standard output, writes the file named after -o).
//
//   ARGV_RECORDER_OUT          file to which one JSON line per run is appended:
//                              {"argv":[...],"cwd":"...","pgppass_set":true,"pgppass":"..."}
//                              (argv[0] included; strings JSON-escaped)
//   ARGV_RECORDER_PRINT        text printed on standard output (flushed) right after recording
//   ARGV_RECORDER_DELAY_MS     then sleep this long
//   ARGV_RECORDER_PRINT_LATE   then print this text
//   ARGV_RECORDER_OUTPUT_TEXT  when set and the arguments hold "-o NAME": write this text to NAME
//   ARGV_RECORDER_EXIT         exit status (default 0)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string Json(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : nullptr;
}

void WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* out = Env("ARGV_RECORDER_OUT")) {
        std::string line = "{\"argv\":[";
        for (int i = 0; i < argc; ++i)
            line += (i ? "," : "") + Json(argv[i]);
        char cwd[4096] = "";
        if (!::getcwd(cwd, sizeof cwd))
            cwd[0] = 0;
        const char* pass = Env("PGPPASS");
        line += "],\"cwd\":" + Json(cwd);
        line += std::string(",\"pgppass_set\":") + (pass ? "true" : "false");
        line += ",\"pgppass\":" + Json(pass ? pass : "") + "}\n";
        const int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            WriteAll(fd, line);
            ::close(fd);
        }
    }
    if (const char* text = Env("ARGV_RECORDER_OUTPUT_TEXT")) {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::string(argv[i]) == "-o") {
                const int fd = ::open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0) {
                    WriteAll(fd, text);
                    ::close(fd);
                }
            }
        }
    }
    if (const char* text = Env("ARGV_RECORDER_PRINT"))
        WriteAll(1, text);
    if (const char* delay = Env("ARGV_RECORDER_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    if (const char* text = Env("ARGV_RECORDER_PRINT_LATE"))
        WriteAll(1, text);
    const char* status = Env("ARGV_RECORDER_EXIT");
    return status ? std::atoi(status) : 0;
}
