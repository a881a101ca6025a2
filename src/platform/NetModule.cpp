/*
 * Finds the network module, loads it as a shared library, and puts network failures into the
 * user's words. LoadNetModule works under one mutex and keeps each module it loaded, keyed by the
 * value of TOLVANE_NET_MODULE. When the variable is set it tries only that file; otherwise it
 * tries the program's folder, then the install's library folder. LoadFrom loads one file and asks
 * its entry function for the interface of kNetInterfaceVersion. DescribeWebError turns a WebError
 * into a ProgramText message naming the host, the status or the file.
 */
#include "NetModule.h"
#include "base/ProgramTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <mutex>

namespace tolvane {

namespace {

using EntryFunction = NetModule* (*)(int);

NetModule* LoadFrom(const QString& path, QString* error)
{
    // Never unloaded: answers and fetchers of the module may live until the program ends.
    QLibrary library(path);
    if (!library.load()) {
        *error = ProgramText(Text::NetModuleNotLoaded,
                             QStringLiteral("The network module %1 could not be loaded: %2"))
                     .arg(QDir::toNativeSeparators(path), library.errorString());
        return nullptr;
    }
    const auto entry = reinterpret_cast<EntryFunction>(library.resolve("tolvane_net_module"));
    // A file without the entry function and a module that answers null for this version both end
    // in the version text.
    NetModule* module = entry ? entry(kNetInterfaceVersion) : nullptr;
    if (!module)
        *error = ProgramText(Text::NetModuleVersion,
                             QStringLiteral("The network module %1 does not belong to this "
                                            "version of the program."))
                     .arg(QDir::toNativeSeparators(path));
    return module;
}

} // namespace

NetModule* LoadNetModule(QString* error)
{
    static std::mutex mutex;
    // By file, so that a test pointing $TOLVANE_NET_MODULE elsewhere is not served the module
    // loaded before.
    static QHash<QString, NetModule*> loaded;
    const std::lock_guard<std::mutex> lock(mutex);

    const QString override = qEnvironmentVariable("TOLVANE_NET_MODULE");
    // The key is empty when the variable is unset. Only successes are stored, so a failed load is
    // tried again on the next call.
    if (NetModule* module = loaded.value(override))
        return module;

    QString why;
    NetModule* module = nullptr;
    // A set variable is never backed by the usual places: its file loads, or the load fails.
    if (!override.isEmpty()) {
        if (QFileInfo::exists(override))
            module = LoadFrom(override, &why);
        else
            why = ProgramText(Text::NetModuleMissing,
                              QStringLiteral("The network module %1 was not found."))
                      .arg(QDir::toNativeSeparators(override));
    } else {
        const QString name = QStringLiteral(TOLVANE_NET_MODULE_FILE);
        const QString appDir = QCoreApplication::applicationDirPath();
        const QStringList places = {
            appDir,
            QDir::cleanPath(appDir + QStringLiteral("/../" TOLVANE_NET_MODULE_INSTALL_DIR))};
        QStringList looked;
        for (const QString& place : places) {
            const QString path = place + QLatin1Char('/') + name;
            // A missing file only adds its folder to the list: with both missing, the text names
            // the program's folder and the cleaned install folder, joined by ", ".
            if (!QFileInfo::exists(path)) {
                looked << QDir::toNativeSeparators(place);
                continue;
            }
            // A broken copy beside the program should not hide a good one installed.
            QString failure;
            module = LoadFrom(path, &failure);
            if (module)
                break;
            // The first broken copy's text is kept; it is shown only when no copy loads.
            if (why.isEmpty())
                why = failure;
        }
        // Here why is still empty only when no file existed in any place.
        if (!module && why.isEmpty())
            why = ProgramText(Text::NetModuleNotIn,
                              QStringLiteral("The network module %1 was not found in %2."))
                      .arg(name, looked.join(QStringLiteral(", ")));
    }
    // error may be null, in which case the failure text is dropped.
    if (module)
        loaded.insert(override, module);
    else if (error)
        *error = why;
    return module;
}

QString DescribeWebError(const WebError& error, const QUrl& url)
{
    const QString host = url.host();
    switch (error.kind) {
    case WebFailure::None:
        return {};
    case WebFailure::HostNotFound:
        return ProgramText(Text::WebHostNotFound, QStringLiteral("The server %1 was not found."))
            .arg(host);
    case WebFailure::Refused:
        return ProgramText(Text::WebRefused,
                           QStringLiteral("The server %1 refused the connection."))
            .arg(host);
    case WebFailure::TimedOut:
        return ProgramText(Text::WebTimedOut,
                           QStringLiteral("The server %1 did not answer in time."))
            .arg(host);
    case WebFailure::Insecure:
        return ProgramText(Text::WebInsecure,
                           QStringLiteral("The secure connection to %1 could not be set up: its "
                                          "certificate could not be verified."))
            .arg(host);
    case WebFailure::HttpStatus: {
        // The server's words are shown as they came, on one line.
        QString status = QString::number(error.code);
        QString reason;
        // simplified() turns every run of blanks and line breaks into one space; the text is then
        // cut to 80 characters and any unprintable character is dropped. Code 404 with reason
        // "Not\r\nFound" gives "404 Not Found"; an empty reason gives "404" alone.
        for (const QChar c : error.reason.simplified().left(80))
            if (c.isPrint())
                reason += c;
        if (!reason.isEmpty())
            status += QLatin1Char(' ') + reason;
        return ProgramText(Text::WebServerAnswered,
                           QStringLiteral("The server answered with an error: %1"))
            .arg(status);
    }
    case WebFailure::FileUnreadable:
        return ProgramText(Text::WebFileUnreadable,
                           QStringLiteral("The file %1 could not be read."))
            .arg(QDir::toNativeSeparators(url.toLocalFile()));
    // Other, and any value not listed, gets the general text with the module's own error number.
    case WebFailure::Other:
        break;
    }
    return ProgramText(Text::WebFailed, QStringLiteral("The page could not be loaded (error %1)."))
        .arg(error.code);
}

} // namespace tolvane
