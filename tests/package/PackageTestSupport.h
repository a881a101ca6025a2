#pragma once

// Helpers for the package tests: the Package tab on a fixture program directory, and a way to
// act on the modal viewer window while it is shown.

#include "TestSupport.h"
#include "package/PackagePage.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tolvane::test {

// Runs `act` on the viewer window once it is shown; `act` must close it (Done). Stops looking
// when the object is destroyed.
class ViewerWatch
{
public:
    explicit ViewerWatch(std::function<void(QDialog&)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("openpackage") && w->isVisible()) {
                    m_timer.stop();
                    ++shown;
                    m_act(*qobject_cast<QDialog*>(w));
                    return;
                }
            }
        });
        m_timer.start();
    }
    int shown = 0;

private:
    std::function<void(QDialog&)> m_act;
    QTimer m_timer;
};

template <typename T> T* Child(QWidget& root, const char* name)
{
    T* w = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

inline void Click(QWidget& root, const char* name)
{
    if (auto* b = Child<QPushButton>(root, name))
        b->click();
}

inline QStringList Items(QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Every file below a directory, for checks that nothing was written outside it.
inline QStringList FilesBelow(const QString& dir)
{
    QStringList files;
    QDir d(dir);
    for (const QFileInfo& fi :
         d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        files << fi.absoluteFilePath();
        if (fi.isDir() && !fi.isSymLink())
            files += FilesBelow(fi.absoluteFilePath());
    }
    files.sort();
    return files;
}

struct PackageFixture
{
    std::unique_ptr<FixtureAppDir> app = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<PackagePage> page;

    explicit PackageFixture(bool realProcesses = false, const QString& keyFile = QString())
    {
        if (!keyFile.isNull())
            app->setItem(16, keyFile);
        t.load(*app, realProcesses);
        page = std::make_unique<PackagePage>(t.ctx);
        page->resize(860, 600);
        page->show();
    }
    AppContext& ctx() { return t.ctx; }
    ScriptedPrompts& prompts() { return t.prompts; }
    QString dir() const { return app->path(); }

    void attach(const QString& path)
    {
        t.prompts.setNextFile(path);
        Click(*page, "addFileButton");
    }
    void compose(const QString& subject, const QString& message)
    {
        Child<QLineEdit>(*page, "packageSubject")->setText(subject);
        Child<QPlainTextEdit>(*page, "compose")->setPlainText(message);
    }
    // Saves through the Save button; returns the file written.
    QString save(const QString& name)
    {
        t.prompts.setNextFile(name);
        Click(*page, "saveButton");
        return name + QStringLiteral(".slx");
    }
};

} // namespace tolvane::test
