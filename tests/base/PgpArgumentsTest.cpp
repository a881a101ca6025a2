// PGP's vocabulary: the argument list of each operation, one entry per argument.
#include "base/PgpArguments.h"
#include "base/ArgumentString.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// File names that an argument string would have split or mangled.
const QStringList kNames = {
    "/home/a/keys.asc",    "/home/a/my keys.asc", "/tmp/it's.asc", "/tmp/say \"hi\".asc",
    "/tmp/$(touch x).asc", "/tmp/tab\there",      "/tmp/-o",       "",
};

} // namespace

TEST(PgpArguments, EachOperationIsItsListOfArguments)
{
    const struct
    {
        const char* name;
        QStringList actual, expected;
    } cases[] = {
        {"add", AddKeysArguments("/a b/k.asc"), {"-ka", "/a b/k.asc"}},
        {"add shown",
         AddShownKeysArguments("/t/k.asc", OnlyKeysOption({"AB12", "CD34"})),
         {"-ka", "/t/k.asc", "+onlykeys=AB12,CD34"}},
        {"add one shown",
         AddShownKeysArguments("/t/k", OnlyKeysOption({"AB12"})),
         {"-ka", "/t/k", "+onlykeys=AB12"}},
        {"restore", RestoreBackupArguments("/b/k.asc"), {"-ka", "/b/k.asc", "+secretkeys"}},
        {"export",
         ExportKeyArguments(KeyIdArgument("1234ABCD"), "/t/tvl40.asc"),
         {"-kxa", "0x1234ABCD", "/t/tvl40.asc"}},
        {"export by user id",
         ExportKeyArguments("Ann <a@x>", "/t/k.asc"),
         {"-kxa", "Ann <a@x>", "/t/k.asc"}},
        {"remove", RemoveKeyArguments("1234ABCD"), {"-kr", "0x1234ABCD"}},
        {"sign", SignKeyArguments("1234ABCD"), {"-ks", "0x1234ABCD"}},
        {"extend",
         ExtendKeyArguments("00112233445566778899AABBCCDDEEFF00112233"),
         {"-ke", "0x00112233445566778899AABBCCDDEEFF00112233", "+expire=1y"}},
        {"extend by two years",
         ExtendKeyArguments("00112233445566778899AABBCCDDEEFF00112233", 2),
         {"-ke", "0x00112233445566778899AABBCCDDEEFF00112233", "+expire=2y"}},
        {"revoke",
         RevokeKeyArguments("00112233445566778899AABBCCDDEEFF00112233"),
         {"-kd", "0x00112233445566778899AABBCCDDEEFF00112233", "+force"}},
        {"keep revocation",
         KeepRevocationArguments("00112233445566778899AABBCCDDEEFF00112233"),
         {"-kd", "0x00112233445566778899AABBCCDDEEFF00112233", "+keeprevocation"}},
        {"resign",
         ResignKeyArguments("00112233445566778899AABBCCDDEEFF00112233"),
         {"-ke", "0x00112233445566778899AABBCCDDEEFF00112233", "+resign"}},
        {"add signing subkey",
         AddSubkeyArguments("00112233445566778899AABBCCDDEEFF00112233", true),
         {"-ke", "0x00112233445566778899AABBCCDDEEFF00112233", "+addsubkey=sign"}},
        {"add encryption subkey",
         AddSubkeyArguments("00112233445566778899AABBCCDDEEFF00112233", false),
         {"-ke", "0x00112233445566778899AABBCCDDEEFF00112233", "+addsubkey=encrypt"}},
        {"generate",
         GenerateKeyArguments("Jane \"JD\" Doe", "j@x"),
         {"-kg", "3", "-u", "Jane \"JD\" Doe <j@x>"}},
        {"list", ListKeysArguments("kv"), {"-kv"}},
        {"list checked", ListKeysArguments("kc"), {"-kc"}},
        {"details", KeyDetailsArguments(), {"-kv", "+details"}},
        {"backup",
         BackupArguments("0xAB", "/b/k.asc", false, false),
         {"-kb", "0xAB", "-o", "/b/k.asc"}},
        {"backup on paper, replaced",
         BackupArguments("0xAB", "/b/k.asc", true, true),
         {"-kb", "0xAB", "-o", "/b/k.asc", "+paper=/b/k-paper.txt", "+force"}},
        {"clear-signed check",
         ClearsignedCheckArguments("/d/a b.txt", "/app/slx.tmp"),
         {"+f", "+bat", "/d/a b.txt", "-o", "/app/slx.tmp"}},
        {"detached check",
         DetachedCheckArguments("/d/a.sig", "/d/a.txt"),
         {"/d/a.sig", "/d/a.txt"}},
        {"facts", {StatusFileArgument("/app/a b.tmp")}, {"+status=/app/a b.tmp"}},
        {"no integrity", {AllowNoIntegrityArgument()}, {"+nomdc=on"}},
        {"package",
         EncryptPackageArguments(false, "/w/slx.tmp", {"0x1", "0x2"}, "/p/o.asc"),
         {"-eaw", "/w/slx.tmp", "0x1", "0x2", "-o", "/p/o.asc"}},
        {"signed package",
         EncryptPackageArguments(true, "/w/slx.tmp", {}, "/p/o.asc"),
         {"-esaw", "/w/slx.tmp", "-o", "/p/o.asc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Whatever a file name or user id holds, it stays exactly one argument, in its place.
TEST(PgpArguments, NamesStayOneArgument)
{
    for (const QString& name : kNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(AddKeysArguments(name), QStringList({"-ka", name}));
        EXPECT_EQ(ExportKeyArguments("0x1", name), QStringList({"-kxa", "0x1", name}));
        EXPECT_EQ(RestoreBackupArguments(name).at(1), name);
        EXPECT_EQ(ClearsignedCheckArguments(name, name).size(), 5);
        EXPECT_EQ(GenerateKeyArguments(name, name).size(), 4);
    }
}

// The lists are those the argument strings of before gave PGP once split, for the names such
// a string could carry: PGP receives the same vectors.
TEST(PgpArguments, SameVectorsAsTheArgumentStringsOfBefore)
{
    const QString id = "1234ABCD";
    for (const QString& file : {QString("/app/slx.tmp"), QString("/home/a/my keys.asc")}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(AddKeysArguments(file), SplitCommandLine("-ka " + QuoteIfSpaced(file)));
        EXPECT_EQ(ExportKeyArguments(KeyIdArgument(id), file),
                  SplitCommandLine("-kxa 0x" + id + " " + QuoteIfSpaced(file)));
        EXPECT_EQ(EncryptPackageArguments(true, file, SplitCommandLine("0x1 \"Ann B\""), file),
                  SplitCommandLine("-esaw " + QuoteIfSpaced(file) + " 0x1 \"Ann B\" -o " +
                                   QuoteIfSpaced(file)));
    }
    EXPECT_EQ(SignKeyArguments(id), SplitCommandLine("-ks 0x" + id + " "));
    EXPECT_EQ(RemoveKeyArguments(id), SplitCommandLine("-kr 0x" + id));
    for (const QString& name : {QString("Jane Doe"), QString("Jane \"JD\" Doe"), QString("B\\s\\")})
        EXPECT_EQ(GenerateKeyArguments(name, "j@x"),
                  SplitCommandLine("-kg 3 -u " + QuoteArgument(name + " <j@x>")));
}
