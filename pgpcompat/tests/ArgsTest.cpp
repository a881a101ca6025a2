// The argument strings the front end builds, as PGP 2.6 read them.
#include "Args.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

using namespace pgpcompat;

namespace {

std::vector<std::string> Split(const std::string& s)
{
    // Double quotes group words, as the front end's launcher splits its argument string.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !cur.empty())
                out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty())
        out.push_back(cur);
    return out;
}

// A compact description of what was understood, so a table can state it.
std::string Describe(const Operation& op)
{
    std::ostringstream d;
    static const char* names[] = {"process", "encsign", "kv",   "kc", "ka", "kx", "kr",
                                  "ks",      "kg",      "help", "ke", "kb", "kd"};
    d << names[static_cast<int>(op.command)];
    std::string flags;
    if (op.encrypt)
        flags += 'e';
    if (op.conventional)
        flags += 'c';
    if (op.sign)
        flags += op.detached ? "sb" : "s";
    if (op.armor.value_or(false))
        flags += 'a';
    if (op.text.value_or(false))
        flags += 't';
    if (op.eyesOnly)
        flags += 'm';
    if (op.wipe)
        flags += 'w';
    if (op.keepName)
        flags += 'p';
    if (op.clearSign)
        flags += "+clear";
    if (op.force)
        flags += "+force";
    if (op.batch)
        flags += "+batch";
    if (op.filter)
        flags += "+f";
    if (op.keyArmor)
        flags += "+karmor";
    if (!flags.empty())
        d << " " << flags;
    for (const auto& f : op.files)
        d << " [" << f << "]";
    if (op.output)
        d << " o=[" << *op.output << "]";
    for (const auto& u : op.users)
        d << " u=[" << u << "]";
    if (op.passphrase)
        d << " z=[" << *op.passphrase << "]";
    if (op.comment)
        d << " comment=[" << *op.comment << "]";
    if (op.expire)
        d << " expire=[" << *op.expire << "]";
    for (const auto& k : op.onlyKeys)
        d << " only=[" << k << "]";
    if (op.paper)
        d << " paper=[" << *op.paper << "]";
    if (op.keepRevocation)
        d << " keeprevocation";
    if (op.resign)
        d << " resign";
    if (op.addSubkey)
        d << " addsubkey=[" << *op.addSubkey << "]";
    return d.str();
}

struct Case
{
    const char* line;
    const char* expected; // Describe() of the result, or "error: <part of the message>"
};

class ArgsTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(ArgsTable, ParsesAsPgpDid)
{
    const Case& c = GetParam();
    const ParseResult r = ParseArguments(Split(c.line));
    const std::string expected = c.expected;
    if (expected.rfind("error: ", 0) == 0) {
        ASSERT_FALSE(r.operation) << Describe(*r.operation);
        EXPECT_NE(r.error.find(expected.substr(7)), std::string::npos) << r.error;
    } else {
        ASSERT_TRUE(r.operation) << r.error;
        EXPECT_EQ(Describe(*r.operation), expected) << c.line;
    }
}

const Case kCases[] = {
    // Encrypt, sign, armour, with the recipient list after the input and blanks kept as built.
    {"-esa \"my file.txt\"  0x12345678 0xABCDEF01 -o /tmp/x/slxout.tmp +for  -u Name",
     "encsign esa+force [my file.txt] [0x12345678] [0xABCDEF01] o=[/tmp/x/slxout.tmp] u=[Name]"},
    {"-esat c:/docs/letter.txt  0x11111111 0x22222222 -o /tmp/letter.asc ",
     "encsign esat [c:/docs/letter.txt] [0x11111111] [0x22222222] o=[/tmp/letter.asc]"},
    {"-esaw /w/slx.tmp 0x1 -o /t/o", "encsign esaw [/w/slx.tmp] [0x1] o=[/t/o]"},
    {"-eaw /w/slx.tmp 0x1 -o /t/o", "encsign eaw [/w/slx.tmp] [0x1] o=[/t/o]"},
    {"-seta /w/slx.tmp 0x1 -o /t/o", "encsign esat [/w/slx.tmp] [0x1] o=[/t/o]"},
    {"-eat /w/slx.tmp 0x1 -o /t/o", "encsign eat [/w/slx.tmp] [0x1] o=[/t/o]"},
    {"-etmw in 0x1", "encsign etmw [in] [0x1]"},
    {"-ca in -o out", "encsign ca [in] o=[out]"},
    {"-sbat in -o out.sig ", "encsign sbat [in] o=[out.sig]"},
    {"-sa in  -o out  +clear +comment=\"Made with care\"",
     "encsign sa+clear [in] o=[out] comment=[Made with care]"},
    {"-sta in -o out +clearsig=on", "encsign sat+clear [in] o=[out]"},
    // Decrypt forms: -p, none at all, the empty command word.
    {"-p /docs/secret.pgp", "process p [/docs/secret.pgp]"},
    {" /app/slx.tmp -o /tmp/slxout.tmp", "process [/app/slx.tmp] o=[/tmp/slxout.tmp]"},
    {"- in  -o out ", "process [in] o=[out]"},
    {"+f +bat /docs/note.txt -o /app/slx.tmp",
     "process +batch+f [/docs/note.txt] o=[/app/slx.tmp]"},
    {"/docs/note.sig /docs/note.txt", "process [/docs/note.sig] [/docs/note.txt]"},
    {"in.pgp -z \"pass word\" +batchmode", "process +batch [in.pgp] z=[pass word]"},
    // Key commands.
    {"-kv", "kv"},
    {"-kc", "kc"},
    {"-kvc 0x12345678", "kc [0x12345678]"},
    {"-ka \"/path with blank/key.asc\"", "ka [/path with blank/key.asc]"},
    {"-kxa 0x12345678 /tmp/key.asc", "kx +karmor [0x12345678] [/tmp/key.asc]"},
    {"-kx 0x12345678 /tmp/key.pgp", "kx [0x12345678] [/tmp/key.pgp]"},
    {"-kr 0x12345678 +for ", "kr +force [0x12345678]"},
    {"-ks 0x12345678  +for  -u Me", "ks +force [0x12345678] u=[Me]"},
    {"-kg 3 -u \"Ann Example <ann@example.org>\" +for  -u Other",
     "kg +force [3] u=[Ann Example <ann@example.org>] u=[Other]"},
    {"-ke 0x12345678 +expire=1y", "ke [0x12345678] expire=[1y]"},
    {"-ke 0x12345678 +resign", "ke [0x12345678] resign"},
    {"-ke 0x12345678 +addsubkey=encrypt", "ke [0x12345678] addsubkey=[encrypt]"},
    {"-kd 0x12345678 +keeprevocation", "kd [0x12345678] keeprevocation"},
    {"-ka k.asc +onlykeys=0x0123456789abcdef,00112233445566778899AABBCCDDEEFF00112233",
     "ka [k.asc] only=[0123456789ABCDEF] only=[00112233445566778899AABBCCDDEEFF00112233]"},
    {"-kb 0x12345678 -o \"my backup.asc\" +paper=paper.txt",
     "kb [0x12345678] o=[my backup.asc] paper=[paper.txt]"},
    {"-kd 0x12345678 +for", "kd +force [0x12345678]"},
    {"-h", "help"},
    // Mistakes are named.
    {"-ka k.asc +onlykeys=", "error: +onlykeys takes"},
    {"-ka k.asc +onlykeys=0x12345678", "error: +onlykeys takes"},
    {"-ka k.asc +onlykeys=0123456789ABCDEF,", "error: +onlykeys takes"},
    {"-ka k.asc +onlykeys=0123456789ABCDEG", "error: +onlykeys takes"},
    {"-q file", "error: Unknown option \"-q\""},
    {"-k", "error: key command letter"},
    {"-kq", "error: Unknown key command"},
    {"-e file -o", "error: -o needs a value"},
    {"-ec file 0x1", "error: exclude each other"},
    {"-kv -e", "error: cannot be combined"},
    {"-ep file 0x1", "error: -p applies only"},
    {"+nonsense", "error: Unknown option \"+nonsense\""},
    {"+force=maybe", "error: Invalid value"},
    {"-kb 0x1 -o b.asc +paper=", "error: +paper needs a file name"},
    {"-ke 0x1 +addsubkey=auth", "error: +addsubkey takes sign or encrypt"},
    {"-ou x", "error: must end its option word"},
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.line; *p && name.size() < 40; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, ArgsTable, ::testing::ValuesIn(kCases), CaseName);

} // namespace
