/*
 * Builds the popup menu for the input file list and carries out its commands on the file last set
 * by setSelection. Each item is found again by its object name to get its caption in the current
 * language, and the captions are refreshed every time the menu opens. The commands start a shell
 * in a terminal, delete or rename the file after asking through the prompts, or hand the file to
 * the detached or clearsigned signature checks. Delete and rename then emit filesChanged so the
 * list is read again.
 */
#include "FileMenu.h"

#include "SignatureCheck.h"

#include "base/AppContext.h"
#include "base/ProgramTexts.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

// The object name is what applyCaptions finds the item by. The caption may start empty and be set
// later.
QAction* AddItem(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

} // namespace

FileMenu::FileMenu(AppContext& ctx, QWidget* parentWindow)
    : QObject(parentWindow), m_ctx(ctx), m_parent(parentWindow), m_menu(new QMenu(parentWindow))
{
    m_menu->setObjectName(QStringLiteral("filemenu"));
    connect(AddItem(m_menu, QStringLiteral("dos"), QString()), &QAction::triggered, this,
            &FileMenu::dos);
    m_menu->addSeparator();
    connect(AddItem(m_menu, QStringLiteral("Delete"), QString()), &QAction::triggered, this,
            &FileMenu::deleteFile);
    connect(AddItem(m_menu, QStringLiteral("rename"), QString()), &QAction::triggered, this,
            &FileMenu::rename);
    m_menu->addSeparator();
    connect(AddItem(m_menu, QStringLiteral("checkdetachedsignature"), QString()),
            &QAction::triggered, this, &FileMenu::checkdetachedsignature);
    connect(AddItem(m_menu, QStringLiteral("checksig"), QString()), &QAction::triggered, this,
            &FileMenu::checksig);
    applyCaptions();
    // Reapplying the captions before each showing makes a language loaded after construction
    // appear the next time the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &FileMenu::applyCaptions);
}

void FileMenu::applyCaptions()
{
    static constexpr struct
    {
        const char* name;
        Text text;
    } Captions[] = {
        {"dos", Text::MenuShell},
        {"Delete", Text::MenuDelete},
        {"rename", Text::MenuRename},
        {"checkdetachedsignature", Text::MenuCheckDetached},
        {"checksig", Text::MenuCheckClearsigned},
    };
    for (const auto& caption : Captions)
        if (QAction* action = m_menu->findChild<QAction*>(QLatin1String(caption.name)))
            action->setText(m_ctx.LangText(caption.text));
}

FileMenu::~FileMenu()
{
    // When the menu has a parent window, Qt deletes it with that window. With no parent, as when
    // the window passed in was null, it is deleted here.
    if (!m_menu->parent())
        delete m_menu;
}

void FileMenu::setSelection(const QString& directory, const QString& fileName)
{
    m_directory = directory;
    // An empty directory stays empty, so the path is then just the file name, relative to the
    // current directory. "docs" becomes "docs/".
    if (!m_directory.isEmpty() && !m_directory.endsWith(QLatin1Char('/')))
        m_directory += QLatin1Char('/');
    m_fileName = fileName;
}

void FileMenu::popup(const QPoint& globalPos, const QString& directory, const QString& fileName)
{
    setSelection(directory, fileName);
    m_menu->popup(globalPos);
}

QString FileMenu::ShellProgram(const QString& configured)
{
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return configured;
    const QString shell = qEnvironmentVariable("SHELL");
    if (!shell.isEmpty() && QFileInfo(shell).isFile())
        return shell;
    return QStringLiteral("/bin/sh");
}

void FileMenu::dos()
{
    const QString program = ShellProgram(m_ctx.ConfigItem(Setting::ShellProgram));
    const QString failure = m_ctx.LangText(Text::ErrorOccurred) + NewLine + NewLine + program;

    // A shell without a window would end at once, unseen: say so instead.
    if (qEnvironmentVariable("TOLVANE_TERMINAL").trimmed() != QLatin1String("none") &&
        TerminalPrefix().isEmpty()) {
        m_ctx.prompts->message(failure + NewLine + m_ctx.LangText(Text::NoTerminalProgram));
        return;
    }

    StartRequest request;
    request.program = program;
    request.inTerminal = true; // working directory: the program's current one
    QString why;
    // A missing starter counts as a failure. The reason from startDetached is added under the
    // general message when it gives one.
    if (!m_ctx.starter || !m_ctx.starter->startDetached(request, &why))
        m_ctx.prompts->message(why.isEmpty() ? failure : failure + NewLine + why);
}

void FileMenu::deleteFile()
{
    // With no file selected the path would be the directory itself.
    if (m_fileName.isEmpty())
        return;
    // filesChanged is emitted even when the question is declined, so the list is reread either
    // way.
    if (m_ctx.prompts->question(m_ctx.LangText(Text::ReallyDelete) + QLatin1Char(' ') + m_fileName +
                                QLatin1Char('?')))
        QFile::remove(m_directory + m_fileName);
    emit filesChanged();
}

void FileMenu::rename()
{
    if (m_fileName.isEmpty())
        return;
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(Text::RenameQuestion),
                                                m_ctx.LangText(Text::MenuRename), m_fileName);
    // An empty or unchanged answer ends the rename with no message and no refresh.
    if (answer.isEmpty() || answer == m_fileName)
        return;

    // The answer is a name within the same directory, never a path.
    if (answer.contains(QLatin1Char('/')) || answer == QLatin1String(".") ||
        answer == QLatin1String("..")) {
        m_ctx.prompts->message(m_ctx.LangText(Text::RenameNotAName).arg(answer));
        return;
    }

    const QString from = m_directory + m_fileName;
    const QString to = m_directory + answer;
    const QFileInfo target(to);
    // isSymLink catches a dangling link, which exists() reports as missing because it follows the
    // link.
    if (target.exists() || target.isSymLink()) {
        if (!m_ctx.prompts->question(m_ctx.LangText(Text::RenameReplace).arg(answer, m_fileName)))
            return;
    }

    // rename(2) replaces an existing target in one step; a directory target makes it fail.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        // errno is copied at once, before building the message, because the text calls could
        // change it.
        const int error = errno;
        m_ctx.prompts->message(
            m_ctx.LangText(Text::RenameFailed)
                .arg(m_fileName, answer, QString::fromLocal8Bit(std::strerror(error))));
    }
    emit filesChanged();
}

void FileMenu::checkdetachedsignature()
{
    if (m_fileName.isEmpty())
        return;
    // The directory arrives with its trailing '/' from setSelection.
    CheckDetachedSignature(m_ctx, m_directory, m_fileName);
}

void FileMenu::checksig()
{
    if (m_fileName.isEmpty())
        return;
    CheckClearsignedSignature(m_ctx, m_directory, m_fileName);
}

} // namespace tolvane
