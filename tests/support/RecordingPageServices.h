#pragma once

// Page services that record each call instead of reaching a page; installed into a context for
// their lifetime.

#include "base/AppContext.h"
#include "base/PageServices.h"

#include <QStringList>

#include <functional>

namespace tolvane::test {

class RecordingPageServices : public PageServices
{
public:
    explicit RecordingPageServices(AppContext& ctx) : m_ctx(ctx), m_previous(&ctx.pages())
    {
        ctx.setPages(this);
    }
    ~RecordingPageServices() override { m_ctx.setPages(m_previous); }

    // Each call as its name and arguments joined by '|', e.g. "PackageCheck|/tmp/out.asc".
    QStringList calls;
    // Run after each call is recorded, with that record.
    std::function<void(const QString& call)> onCall;

    void CreateKeyFile(const QString& params) override { record({"CreateKeyFile", params}); }
    void ReadKeyring() override { record({"ReadKeyring"}); }
    void PackageInput(const QString& recipients, const QString& waitPath) override
    {
        record({"PackageInput", recipients, waitPath});
    }
    void PackageCheck(const QString& waitPath, const ResultFacts&) override
    {
        record({"PackageCheck", waitPath});
    }
    void CreatePackage(const QString& outputFile) override
    {
        record({"CreatePackage", outputFile});
    }
    void OpenPackageForViewing(const QString& fileName) override
    {
        record({"OpenPackageForViewing", fileName});
    }
    void ShowPage(int page) override { record({"ShowPage", QString::number(page)}); }
    void ShowStatus(const QString& text) override { record({"ShowStatus", text}); }
    void SetBrowserStartDirectory(const QString& directory) override
    {
        record({"SetBrowserStartDirectory", directory});
    }

protected:
    void record(const QStringList& parts)
    {
        calls << parts.join(QLatin1Char('|'));
        if (onCall)
            onCall(calls.last());
    }

private:
    AppContext& m_ctx;
    PageServices* m_previous;
};

} // namespace tolvane::test
