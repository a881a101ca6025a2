// Starts the program's windows on the program directory named by TOLVANE_HOME and saves a PNG
// of each into the folder given as the first argument.
#include "TestDoubles.h"
#include "actions/ClipboardViewer.h"
#include "base/AppContext.h"
#include "base/PackageFormat.h"
#include "keys/OwnKeyFlows.h"
#include "package/OpenPackageWindow.h"
#include "pgp/KeyBackup.h"
#include "pgp/PasswordWindow.h"
#include "pgp/PgpSession.h"
#include "pgp/RunRecord.h"
#include "platform/Clipboard.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"
#include "shell/MainWindow.h"
#include "shell/SplashWindow.h"
#include "shell/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QProgressDialog>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace {

// Runs the event loop for at least ms milliseconds, in slices of up to 20 ms, so that pending
// layouts, paints and timers take effect before a window is grabbed; the default of 300 suits most
// windows.
void Settle(int ms = 300)
{
    QElapsedTimer timer;
    timer.start();
    // Checked before each pass, so Settle(0) returns without processing any events.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Settles first, then renders the widget into a pixmap and writes it, with the format taken from
// the path's suffix. It reports "saved" or "FAILED" on stderr and returns the result so main can
// fold it into the exit code.
bool Save(QWidget* widget, const QString& path)
{
    Settle();
    const bool ok = widget->grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object must exist before any widget below is built.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvane"));
    tolvane::UseDarkPaletteWhenAsked();
    const QStringList args = QApplication::arguments();
    // The output folder is the first argument. Without it the program prints the usage line and
    // exits with 2, before any window is built.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tolvane_screenshots DIR\n");
        return 2;
    }
    const QString out = args.at(1);
    // Creates missing parent folders too. A failure here is not checked; it shows up later as
    // FAILED lines from Save.
    QDir().mkpath(out);

    // The context keeps only pointers to these three objects. They are declared before every
    // window, so they outlive each window that uses the context.
    tolvane::AppContext ctx;
    tolvane::StderrPrompts prompts;
    tolvane::RealProcessStarter starter;
    tolvane::MemoryClipboard clipboard;
    ctx.prompts = &prompts;
    ctx.starter = &starter;
    ctx.clipboard = &clipboard;

    // Combined with &= after every shot, so one failure makes the exit code 1 while the remaining
    // shots are still taken.
    bool ok = true;
    {
        // The splash screen lives in its own block and is destroyed before the main window is
        // built.
        tolvane::SplashWindow splash;
        splash.addBannerLine(QStringLiteral("OS:") + QSysInfo::prettyProductName());
        splash.addBannerLine(QStringLiteral("PGPPATH: ") + qEnvironmentVariable("PGPPATH"));
        splash.addBannerLine(QStringLiteral("Language: english"));
        splash.addBannerLine(QStringLiteral("Converting for english"));
        splash.show();
        ok &= Save(&splash, out + QStringLiteral("/splash.png"));
    }

    tolvane::MainWindow window(ctx);
    // If startup fails, the program returns 1 at once; only the splash screen has been saved by
    // then.
    if (!tolvane::StartupSequence(ctx, window, {}))
        return 1;
    // The size the program gives itself: its design size, made to fit the screen.
    window.show();
    // Gives the shown window time to take its final size before the screen grab compares it with
    // the screen.
    Settle(400);
    // The whole screen, to see that the window fits it.
    if (QScreen* screen = window.screen()) {
        // grabWindow(0) captures the whole screen rather than the window. The log line adds the
        // window's frame size and the screen size for comparison.
        const bool saved = screen->grabWindow(0).save(out + QStringLiteral("/screen.png"));
        std::fprintf(stderr, "%s %s (window %dx%d, screen %dx%d)\n", saved ? "saved" : "FAILED",
                     qPrintable(out + QStringLiteral("/screen.png")),
                     window.frameGeometry().width(), window.frameGeometry().height(),
                     screen->geometry().width(), screen->geometry().height());
    }
    // The pages are found by object name. If they are missing, the page loop and the GO section
    // are skipped.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("pageTabs"));
    // Indexed by tab position. The loop stops at 5 so that names[i] stays in range even if there
    // are more tabs.
    static const char* names[] = {"actions", "keys", "package", "configure", "assistance"};
    for (int i = 0; tabs && i < tabs->count() && i < 5; ++i) {
        tabs->setCurrentIndex(i);
        // The fifth page (index 4) is given 1500 ms to settle instead of 400.
        Settle(i == 4 ? 1500 : 400);
        ok &= Save(&window, out + QStringLiteral("/page%1-%2.png").arg(i).arg(names[i]));
        // The file browser's menu (right click on a file).
        if (i == 0) {
            if (auto* menu = window.findChild<QMenu*>(QStringLiteral("filemenu"))) {
                // The position is in window coordinates and is mapped to the screen, because popup
                // expects global coordinates.
                menu->popup(window.mapToGlobal(QPoint(120, 200)));
                Settle(300);
                ok &= Save(menu, out + QStringLiteral("/page0-file-menu.png"));
                menu->close();
            }
        }
        // The key page's second tab, the keyserver page, is a window of its own to a user.
        if (i == 1) {
            // Only taken if the key page has a second tab. Index 0 is restored afterwards so that
            // later shots of the window show the first tab.
            if (auto* sub = window.findChild<QTabWidget*>(QStringLiteral("keyTabs"));
                sub && sub->count() > 1) {
                sub->setCurrentIndex(1);
                Settle(800);
                ok &= Save(&window, out + QStringLiteral("/page1-keyserver.png"));
                sub->setCurrentIndex(0);
            }
            // As a user sees it after opening the tree and collecting a recipient.
            if (auto* tree = window.findChild<QTreeView*>(QStringLiteral("keyTree"))) {
                tree->expandAll();
                // The recipient is added only for this shot and cleared right after, so no later
                // step sees it.
                ctx.keySubset.append(QStringLiteral("Alice Example <alice@example.org>"),
                                     QStringLiteral("00000000"));
                ok &= Save(&window, out + QStringLiteral("/page1-keys-expanded.png"));
                ctx.keySubset.clear();
            }
        }
    }

    // GO's end: a failed GO's message (PGP's own words in it), and the status line after a GO
    // to a bare output name.
    if (tabs) {
        tabs->setCurrentIndex(0);
        // The note is written into the program directory. If opening fails, nothing is written and
        // the GO below runs on a missing file.
        const QString note = QDir(ctx.AppDir).filePath(QStringLiteral("note.txt"));
        QFile noteFile(note);
        if (noteFile.open(QIODevice::WriteOnly))
            noteFile.write("Meet me at noon.\n");
        noteFile.close();
        auto click = [&](const char* name) {
            window.findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
        };
        auto* outputto = window.findChild<QComboBox*>(QStringLiteral("outputto"));
        window.findChild<QLineEdit*>(QStringLiteral("inputFile"))->setText(note);
        // The demo keys sign only: encrypting to one fails, as PGP says.
        click("encrypt");
        click("asciiarmour");
        window.findChild<QLineEdit*>(QStringLiteral("whichkeys"))
            ->setText(QStringLiteral("alice@example.org"));
        outputto->setEditText(QStringLiteral("letter.asc"));
        click("goButton");
        // The failure message is built only from a run that exists and has finished. Otherwise the
        // check counts as a failed shot.
        if (Pgp(ctx).lastRun && Pgp(ctx).lastRun->finished()) {
            QMessageBox box(
                QMessageBox::NoIcon, tolvane::ProgramTitle(),
                tolvane::DescribeFailedRun(ctx, *Pgp(ctx).lastRun,
                                           QDir(ctx.ConfigItem(tolvane::Setting::TempDir))
                                               .filePath(QStringLiteral("letter.asc"))),
                QMessageBox::Ok, &window);
            box.show();
            ok &= Save(&box, out + QStringLiteral("/go-failure-message.png"));
        } else {
            ok = false;
        }

        // These clicks set up the second GO, which signs rather than encrypts, so that its status
        // line can be captured.
        click("encrypt");
        click("sign");
        click("clearsign");
        // The passphrase is set in advance so that the signing GO does not stop to ask for one.
        Pgp(ctx).CachedPassphrase = QStringLiteral("demo");
        outputto->setEditText(QStringLiteral("letter.asc"));
        click("goButton");
        ok &= Save(&window, out + QStringLiteral("/go-success-status.png"));
    }
    // The mail account's settings on the Configure page.
    if (auto* settingsList = window.findChild<QListWidget*>(QStringLiteral("settingsList"))) {
        tabs->setCurrentIndex(3);
        // Selects row 27 of the settings list, then scrolls to the end of the list.
        settingsList->setCurrentRow(27);
        settingsList->scrollToBottom();
        ok &= Save(&window, out + QStringLiteral("/page3-configure-mail.png"));
    }

    // The secondary windows.
    {
        // As the e-mail delivery shows it while a large message goes out.
        QProgressDialog progress(ctx.LangText(tolvane::Text::MailSending),
                                 ctx.LangText(tolvane::Text::MailCancel), 0, 100, &window);
        progress.setWindowTitle(tolvane::ProgramTitle());
        // A value of 42 out of the range 0 to 100 shows a bar that is part done.
        progress.setValue(42);
        progress.show();
        ok &= Save(&progress, out + QStringLiteral("/mail-progress.png"));
    }
    {
        tolvane::KeyBackupDialog backup(ctx, QStringLiteral("Alice Example <alice@example.org>"),
                                        QStringLiteral("/home/alice/key-backup-6607FADB.asc"),
                                        &window);
        backup.show();
        ok &= Save(&backup, out + QStringLiteral("/key-backup.png"));
    }
    {
        tolvane::KeyDetails key;
        key.fingerprint = QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F906607FADB");
        key.secret = true;
        // The key expires 12 days from now (12 * 86400 seconds). The same clock gives the extend
        // window its current time.
        key.expires = QDateTime::currentSecsSinceEpoch() + 12 * 86400;
        // Appends one default-built user id, then sets its text, so the key has exactly one user
        // id.
        key.userIds.push_back({});
        key.userIds.back().text = QStringLiteral("Alice Example <alice@example.org>");
        tolvane::ExtendKeyWindow extend(ctx, key, QDateTime::currentSecsSinceEpoch(), &window);
        extend.show();
        ok &= Save(&extend, out + QStringLiteral("/key-extend.png"));
        tolvane::RevokeKeyWindow revoke(ctx, key, &window);
        revoke.show();
        ok &= Save(&revoke, out + QStringLiteral("/key-revoke.png"));
    }
    {
        tolvane::PasswordWindow password(ctx, &window);
        password.show();
        ok &= Save(&password, out + QStringLiteral("/password.png"));
    }
    {
        clipboard.setText(QStringLiteral("Meet me at the usual place at noon.\n\n-- \nSent with "
                                         "Tolvane for PGP"));
        // The language lookup captures ctx by reference, which is safe to do here because ctx
        // outlives the viewer.
        tolvane::ClipboardViewer viewer(clipboard,
                                        [&ctx](tolvane::Text n) { return ctx.LangText(n); });
        viewer.show();
        ok &= Save(&viewer, out + QStringLiteral("/clipboard-viewer.png"));
    }
    {
        // Each attachment gets the same Base64 body followed by CRLF.
        const QByteArray body = QByteArray("Quarterly figures, first draft.\r\n").toBase64();
        const QByteArray package = tolvane::package::ComposePackage(
            "Figures for Tuesday", "Hello Bob,\r\n\r\nhere are the figures we spoke about.\r\n",
            {{"/home/alice/figures.txt", body + "\r\n"}, {"/home/alice/notes.txt", body + "\r\n"}},
            "");
        // PackageDir is joined without a separator, so the name lands inside the folder only if
        // PackageDir ends with one.
        const QString path = ctx.PackageDir + QStringLiteral("figures.slx");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(package);
        file.close();
        tolvane::OpenPackageWindow viewer(ctx, &window);
        // If the package cannot be loaded back, no viewer shot is taken and the run counts as
        // failed.
        if (viewer.LoadPackage(path)) {
            viewer.show();
            ok &= Save(&viewer, out + QStringLiteral("/package-viewer.png"));
        } else {
            ok = false;
        }
    }
    // Returns 0 only if every shot was saved and both content checks passed. A startup failure
    // also returns 1, and a missing argument returns 2.
    return ok ? 0 : 1;
}
