#include "NetModule.h"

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
        *error = QStringLiteral("The network module %1 could not be loaded: %2")
                     .arg(QDir::toNativeSeparators(path), library.errorString());
        return nullptr;
    }
    const auto entry = reinterpret_cast<EntryFunction>(library.resolve("tolvane_net_module"));
    NetModule* module = entry ? entry(kNetInterfaceVersion) : nullptr;
    if (!module)
        *error = QStringLiteral("The network module %1 does not belong to this version of the "
                                "program.")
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
    if (NetModule* module = loaded.value(override))
        return module;

    QString why;
    NetModule* module = nullptr;
    if (!override.isEmpty()) {
        if (QFileInfo::exists(override))
            module = LoadFrom(override, &why);
        else
            why = QStringLiteral("The network module %1 was not found.")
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
            if (!QFileInfo::exists(path)) {
                looked << QDir::toNativeSeparators(place);
                continue;
            }
            // A broken copy beside the program should not hide a good one installed.
            QString failure;
            module = LoadFrom(path, &failure);
            if (module)
                break;
            if (why.isEmpty())
                why = failure;
        }
        if (!module && why.isEmpty())
            why = QStringLiteral("The network module %1 was not found in %2.")
                      .arg(name, looked.join(QStringLiteral(" or ")));
    }
    if (module)
        loaded.insert(override, module);
    else if (error)
        *error = why;
    return module;
}

} // namespace tolvane
