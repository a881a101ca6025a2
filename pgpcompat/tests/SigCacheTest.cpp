// The signature cache behind the listing with signature checks, against real gpg: verdicts are
// reused only while the keys are what was checked; a bad signature never comes back good.
#include "SigCache.h"
#include "Colons.h"
#include "GpgHome.h"
#include "GpgmeEngine.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace pgpcompat;
using namespace pgpcompat::test;

namespace {

// Every certification's verdict, by the certified key and the signer's key id.
using Verdicts = std::map<std::pair<std::string, std::string>, char>;

struct Listing
{
    Verdicts verdicts;
    GpgmeEngine::SignatureCheckCounts counts;
};

// Offset and length of each packet of a binary key export.
std::vector<std::pair<size_t, size_t>> Packets(const std::string& d)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t pos = 0;
    while (pos < d.size()) {
        const auto b = static_cast<unsigned char>(d[pos]);
        size_t len = 0, head = 0;
        if (b & 0x40) {
            const auto o = static_cast<unsigned char>(d[pos + 1]);
            if (o < 192)
                len = o, head = 2;
            else
                len = ((o - 192) << 8) + static_cast<unsigned char>(d[pos + 2]) + 192, head = 3;
        } else {
            const size_t n = (b & 3) == 0 ? 1 : (b & 3) == 1 ? 2 : 4;
            for (size_t i = 0; i < n; ++i)
                len = (len << 8) | static_cast<unsigned char>(d[pos + 1 + i]);
            head = 1 + n;
        }
        out.push_back({pos, head + len});
        pos += head + len;
    }
    return out;
}

class SigCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ann = home.generate("Ann Signer", "ann@example.org");
        bob = home.generate("Bob Signed", "bob@example.org");
        cat = home.generate("Cat Signed", "cat@example.org");
        for (const std::string& k : {bob, cat})
            ASSERT_EQ(home.gpg({"-u", ann, "--quick-sign-key", k}).status, 0);
    }

    Listing list()
    {
        GpgmeEngine engine(home.path(),
                           [](const std::string&, bool) { return std::optional<std::string>(); });
        Listing l;
        engine.listKeys("", false, true, [&](const KeyRecord& k) {
            for (const UserIdRecord& u : k.userIds)
                for (const SignatureRecord& s : u.signatures)
                    l.verdicts[{k.fingerprint, s.signerKeyId}] = s.status;
            return true;
        });
        l.counts = engine.lastSignatureCheck();
        return l;
    }
    std::string id(const std::string& fpr) const { return fpr.substr(24); }
    std::string cacheFile() const { return home.file(SignatureCache::kFileName); }

    // Bob's key again, with the last byte of Ann's certification changed.
    void tamperBob()
    {
        std::string key = home.gpg({"--export", bob}).out;
        // Ann's certification: the signature packet naming her key id.
        std::string annId;
        for (size_t i = 24; i < 40; i += 2)
            annId += static_cast<char>(std::stoi(ann.substr(i, 2), nullptr, 16));
        size_t at = 0, len = 0;
        for (const auto& [pos, size] : Packets(key)) {
            const auto b = static_cast<unsigned char>(key[pos]);
            const int tag = b & 0x40 ? b & 0x3f : (b >> 2) & 0x0f;
            if (tag == 2 && key.substr(pos, size).find(annId) != std::string::npos)
                at = pos, len = size;
        }
        ASSERT_GT(len, 0u);
        key[at + len - 1] ^= 0x01;
        ASSERT_EQ(home.gpg({"--yes", "--delete-secret-and-public-key", bob}).status, 0);
        home.gpg({"--import"}, key);
        ASSERT_EQ(home.gpg({"--list-keys", bob}).status, 0);
    }

    GpgHome home;
    std::string ann, bob, cat;
};

TEST_F(SigCache, SecondListingReusesEveryVerdictAndShowsTheSame)
{
    const Listing first = list();
    EXPECT_EQ(first.counts.checked, 3u);
    EXPECT_EQ(first.counts.reused, 0u);
    EXPECT_EQ(first.verdicts.at({bob, id(ann)}), '!');
    EXPECT_EQ(first.verdicts.at({cat, id(ann)}), '!');

    struct stat st
    {
    };
    ASSERT_EQ(stat(cacheFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Listing second = list();
    EXPECT_EQ(second.counts.checked, 0u);
    EXPECT_EQ(second.counts.reused, 3u);
    EXPECT_EQ(second.verdicts, first.verdicts);

    // The program's own listing reads the same from the cache.
    const RunResult a = home.pgp({"-kvc"});
    const RunResult b = home.pgp({"-kvc"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out.find("sig!"), std::string::npos);
}

TEST_F(SigCache, OnlyAChangedKeyIsCheckedAgain)
{
    list();
    // Cat certifies Bob: Bob's key changed; Ann's and Cat's did not.
    ASSERT_EQ(home.gpg({"-u", cat, "--quick-sign-key", bob}).status, 0);
    const Listing after = list();
    EXPECT_EQ(after.counts.checked, 1u);
    EXPECT_EQ(after.counts.reused, 2u);
    EXPECT_EQ(after.verdicts.at({bob, id(cat)}), '!');
    EXPECT_EQ(after.verdicts.at({bob, id(ann)}), '!');

    // A new user id on the signer changes what Ann's signatures rest on: all of hers are checked.
    ASSERT_EQ(home.gpg({"--quick-add-uid", ann, "Ann Other <ann@other.example>"}).status, 0);
    const Listing signerChanged = list();
    EXPECT_EQ(signerChanged.counts.checked, 3u);
    EXPECT_EQ(signerChanged.counts.reused, 0u);
}

TEST_F(SigCache, ATamperedSignatureIsNeverReportedGood)
{
    ASSERT_EQ(list().verdicts.at({bob, id(ann)}), '!'); // good, and cached as good
    tamperBob();
    const Listing tampered = list();
    EXPECT_EQ(tampered.verdicts.at({bob, id(ann)}), '-');
    EXPECT_EQ(tampered.verdicts.at({cat, id(ann)}), '!');
    EXPECT_EQ(tampered.counts.checked, 1u);
    // Cached as bad, it stays bad.
    const Listing again = list();
    EXPECT_EQ(again.counts.checked, 0u);
    EXPECT_EQ(again.verdicts.at({bob, id(ann)}), '-');
}

TEST_F(SigCache, AMomentTheKeysNamePassedSinceTheCheckChecksAgain)
{
    list();
    // The same file, as if written before the keys were made: their signatures' moments (made,
    // expiring) have come since, and gpg may read them otherwise now (a signer expired reads as
    // missing), so nothing is reused. Checked now, they are reused again.
    std::string text = ReadFile(cacheFile());
    std::string moved;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("end ", 0) == 0)
            break;
        if (line.rfind("k ", 0) == 0) {
            const size_t a = line.find(' ', 2), b = line.find(' ', a + 1);
            line.replace(a + 1, b - a - 1, "1");
        }
        moved += line + "\n";
    }
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, moved.data(), moved.size());
    std::string hex;
    for (unsigned char c : digest)
        hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    WriteFile(cacheFile(), moved + "end " + hex + "\n");
    chmod(cacheFile().c_str(), 0600);
    const Listing after = list();
    EXPECT_EQ(after.counts.checked, 3u);
    EXPECT_EQ(after.counts.reused, 0u);
    EXPECT_EQ(after.verdicts.at({bob, id(ann)}), '!');
    EXPECT_EQ(list().counts.reused, 3u);
}

TEST_F(SigCache, ADamagedOrForeignCacheIsRebuilt)
{
    list();
    const std::string good = ReadFile(cacheFile());
    // A cache that would call the tampered signature good, were it believed.
    tamperBob();
    const struct
    {
        const char* what;
        std::string text;
        mode_t mode;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), 0600},
        {"other version", "pgpcompat signature cache 99" + good.substr(good.find('\n')), 0600},
        {"garbage", std::string(4096, '\xff'), 0600},
        {"empty", "", 0600},
        {"writable by others", good, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(cacheFile().c_str());
        WriteFile(cacheFile(), c.text);
        chmod(cacheFile().c_str(), c.mode);
        const Listing l = list();
        EXPECT_EQ(l.verdicts.at({bob, id(ann)}), '-');
        EXPECT_EQ(l.counts.checked, 3u);
        struct stat st
        {
        };
        ASSERT_EQ(stat(cacheFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(list().counts.reused, 3u); // rebuilt and readable
    }
}

} // namespace

namespace {

TEST_F(SigCache, ExportIsReadKeyByKeyAndACutKeyIsLeftOut)
{
    const std::string exported = home.gpg({"--export"}).out;
    const std::vector<KeyPackets> keys = ReadKeyPackets(exported);
    ASSERT_EQ(keys.size(), 3u);
    std::set<std::string> fprs;
    for (const KeyPackets& k : keys) {
        fprs.insert(k.fingerprint);
        EXPECT_EQ(k.keyIds.size(), 2u) << "primary key and encryption subkey";
        EXPECT_EQ(k.keyIds.front(), k.fingerprint.substr(24));
    }
    EXPECT_EQ(fprs, (std::set<std::string>{ann, bob, cat}));
    // Ann certified Bob: his block holds one signature more, his key material is his own.
    const auto& bobKey = *std::find_if(keys.begin(), keys.end(),
                                       [&](const KeyPackets& k) { return k.fingerprint == bob; });
    EXPECT_EQ(bobKey.signatures, 3u); // user id, subkey binding, Ann's certification

    // Cut anywhere: the keys before the cut read as in the whole export; the one cut at a packet
    // boundary differs (and then matches no listing), one cut inside a packet is left out.
    for (size_t cut = 0; cut < exported.size(); cut += 7) {
        const std::vector<KeyPackets> part = ReadKeyPackets(exported.substr(0, cut));
        ASSERT_LE(part.size(), keys.size());
        for (size_t i = 0; i + 1 < part.size(); ++i)
            EXPECT_EQ(part[i].blockDigest, keys[i].blockDigest) << "cut at " << cut;
        if (!part.empty() && part.size() == keys.size()) {
            EXPECT_EQ(part.back().blockDigest == keys.back().blockDigest, cut == exported.size());
        }
    }
}

} // namespace

namespace {

// Keys of Debian's developers' keyring (package debian-keyring): real keys carry what generated
// ones do not, such as revoked user IDs, expired and revoked subkeys, photo IDs, designated
// revokers, several algorithms and certifications gpg refuses to take.
std::vector<std::pair<std::string, std::vector<SignatureRecord>>>
ListingVerdicts(const std::function<void(ColonParser&)>& feed)
{
    std::vector<std::pair<std::string, std::vector<SignatureRecord>>> out;
    ColonParser parser([&](const KeyRecord& k) {
        std::vector<SignatureRecord> sigs;
        for (const UserIdRecord& u : k.userIds)
            sigs.insert(sigs.end(), u.signatures.begin(), u.signatures.end());
        out.emplace_back(k.fingerprint, std::move(sigs));
        return true;
    });
    feed(parser);
    parser.finish();
    return out;
}

std::string Letters(const std::vector<std::pair<std::string, std::vector<SignatureRecord>>>& keys)
{
    std::string s;
    for (const auto& [fpr, sigs] : keys) {
        s += fpr + ":";
        for (const SignatureRecord& r : sigs)
            s += r.signerKeyId + r.status + ",";
        s += "\n";
    }
    return s;
}

TEST(SigCacheRealKeys, VerdictsEqualGpgsAndARepeatChecksNothing)
{
    GpgHome home;
    const std::string keys = ReadFile(PGPCOMPAT_TEST_DATA "/debian-keyring-extract.gpg");
    ASSERT_FALSE(keys.empty());
    home.gpg({"--import"}, keys);

    const RunResult checked = home.gpg({"--with-colons", "--fixed-list-mode", "--with-fingerprint",
                                        "--no-auto-check-trustdb", "--check-sigs"});
    ASSERT_EQ(checked.status, 0) << checked.err;
    // What makes these keys hard, present in the extract.
    for (const char* mark : {"\nrvk:", "\nuat:", "\nuid:r:", "\nsub:r:", "\nsub:e:", "\nsig:%:",
                             "\nsig:?:", "\nrev:!:"})
        EXPECT_NE(checked.out.find(mark), std::string::npos) << mark;
    const auto expected = ListingVerdicts([&](ColonParser& p) {
        size_t start = 0;
        while (start < checked.out.size()) {
            const size_t end = std::min(checked.out.find('\n', start), checked.out.size());
            p.line(checked.out.substr(start, end - start));
            start = end + 1;
        }
    });
    ASSERT_GE(expected.size(), 8u);

    const auto list = [&](GpgmeEngine::SignatureCheckCounts* counts) {
        GpgmeEngine engine(home.path(),
                           [](const std::string&, bool) { return std::optional<std::string>(); });
        std::vector<std::pair<std::string, std::vector<SignatureRecord>>> out;
        engine.listKeys("", false, true, [&](const KeyRecord& k) {
            std::vector<SignatureRecord> sigs;
            for (const UserIdRecord& u : k.userIds)
                sigs.insert(sigs.end(), u.signatures.begin(), u.signatures.end());
            out.emplace_back(k.fingerprint, std::move(sigs));
            return true;
        });
        *counts = engine.lastSignatureCheck();
        return out;
    };
    GpgmeEngine::SignatureCheckCounts first{}, second{};
    EXPECT_EQ(Letters(list(&first)), Letters(expected));
    EXPECT_EQ(first.checked, expected.size());
    // Every key got its verdicts cached: the repeat asks gpg to check none.
    EXPECT_EQ(Letters(list(&second)), Letters(expected));
    EXPECT_EQ(second.checked, 0u);
    EXPECT_EQ(second.reused, expected.size());

    // Line for line: the checked signature lines put back into gpg's listing without signatures
    // read exactly as gpg's check (signers' names, revocations, key signatures beside
    // designated revokers, subkeys' bindings after their fingerprints).
    {
        const auto grouped = [](const std::string& text) {
            std::vector<ListedKey> out;
            KeyGrouper g([&](ListedKey&& k) { out.push_back(std::move(k)); });
            size_t start = 0;
            while (start < text.size()) {
                const size_t end = std::min(text.find('\n', start), text.size());
                g.line(text.substr(start, end - start));
                start = end + 1;
            }
            g.finish();
            return out;
        };
        const RunResult plain =
            home.gpg({"--with-colons", "--fixed-list-mode", "--with-fingerprint",
                      "--no-auto-check-trustdb", "--list-keys"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string path = home.file("lines.cache");
        const std::vector<KeyPackets> ring = ReadKeyPackets(home.gpg({"--export"}).out);
        {
            SignatureCache cache(path);
            cache.load();
            cache.setKeyring(ring);
            for (const ListedKey& k : grouped(checked.out))
                cache.store(k);
            cache.save();
        }
        SignatureCache cache(path);
        cache.load();
        cache.setKeyring(ring);
        std::vector<ListedKey> restored = grouped(plain.out);
        std::vector<ListedKey> gpgs = grouped(checked.out);
        ASSERT_EQ(restored.size(), gpgs.size());
        for (size_t i = 0; i < restored.size(); ++i) {
            SCOPED_TRACE(restored[i].fingerprint);
            ASSERT_TRUE(cache.restore(restored[i]));
            EXPECT_EQ(restored[i].lines, gpgs[i].lines);
            EXPECT_EQ(restored[i].issuers, gpgs[i].issuers);
        }
        // A key the cache holds nothing for, or one listed with its signatures, is left alone.
        SignatureCache empty(home.file("none.cache"));
        empty.load();
        empty.setKeyring(ring);
        ListedKey untouched = grouped(plain.out).front();
        EXPECT_FALSE(empty.restore(untouched));
        EXPECT_EQ(untouched.lines, grouped(plain.out).front().lines);
        EXPECT_FALSE(cache.restore(gpgs.front()));
    }

    // The program's own listing reads the same from the cache as without it.
    const RunResult cached = home.pgp({"-kvc"});
    unlink(home.file(SignatureCache::kFileName).c_str());
    const RunResult fresh = home.pgp({"-kvc"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(cached.out, fresh.out);
}

} // namespace
