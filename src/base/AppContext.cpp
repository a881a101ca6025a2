/*
 * KeySubset's mutators each emit changed after touching the entries, and AppContext routes calls
 * between pages and reads and writes configuration items. A do-nothing PageServices stands in
 * whenever no pages are set, so pages() never dereferences null. Configuration items are numbered
 * from 1 in the settings table. Reading past the table's end gives each row's fallback, and
 * writing past it first pads the gap with fallbacks.
 */
#include "AppContext.h"

#include "SettingRows.h"

namespace tolvane {

void KeySubset::append(const QString& userId, const QString& keyId)
{
    m_entries.push_back({userId, keyId});
    emit changed();
}

void KeySubset::removeAt(int index)
{
    // An out-of-range index is ignored and emits no changed.
    if (index < 0 || index >= int(m_entries.size()))
        return;
    m_entries.erase(m_entries.begin() + index);
    emit changed();
}

void KeySubset::clear()
{
    // Emits changed even when the subset was already empty.
    m_entries.clear();
    emit changed();
}

namespace {

// Answers for pages that are not there.
class NoPages final : public PageServices
{
public:
    void CreateKeyFile(const QString&) override {}
    void ReadKeyring() override {}
    void PackageInput(const QString&, const QString&) override {}
    void PackageCheck(const QString&, const ResultFacts&) override {}
    void CreatePackage(const QString&) override {}
    void OpenPackageForViewing(const QString&) override {}
    void ShowPage(int) override {}
    void ShowStatus(const QString&) override {}
    void SetBrowserStartDirectory(const QString&) override {}
};

// One instance shared by every context, living for the whole program, so m_pages can always point
// at it.
NoPages g_noPages;

} // namespace

AppContext::AppContext() : m_pages(&g_noPages) {}

AppContext::~AppContext() = default;

void AppContext::setPages(PageServices* pages)
{
    m_pages = pages ? pages : &g_noPages;
}

QString AppContext::ConfigItem(Setting item) const
{
    // Example: with 30 items stored, item 31 is not read from the table; it comes from
    // SettingFallback with the current yes and no texts.
    if (int(item) <= settings.size())
        return settings.at(int(item));
    return SettingFallback(item, YesText(), NoText());
}

void AppContext::SetConfigItem(Setting item, const QString& value)
{
    if (int(item) < 1)
        return;
    // Example: with 10 items stored, setting item 13 first writes the fallbacks of items 11 and
    // 12, then 13, so no hole is left.
    for (int n = settings.size() + 1; n < int(item); ++n)
        settings.set(n, SettingFallback(Setting(n), YesText(), NoText()));
    settings.set(int(item), value);
}

} // namespace tolvane
