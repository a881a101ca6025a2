/*
 * Two ways of answering the program's prompts. QtPrompts shows each one as a modal Qt dialog
 * parented to m_parent and returns what the user chose. StderrPrompts writes one flattened line
 * per prompt to standard error and answers at once without reading anything. In both, Cancel comes
 * back as the empty string.
 */
#include "Prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>

namespace tolvane {

void QtPrompts::message(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, m_parent);
    // Messages carry file names and PGP's output: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPrompts::question(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    m_parent);
    box.setTextFormat(Qt::PlainText);
    // Enter picks No, and exec() returns the button pressed, so only an explicit Yes gives true;
    // closing the box gives false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtPrompts::input(const QString& prompt, const QString& title, const QString& defaultValue)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultValue, &ok);
    // ok is false on Cancel, and the empty string is then returned whatever text the field held.
    return ok ? text : QString();
}

QString QtPrompts::secretInput(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Password, QString(), &ok);
    return ok ? text : QString();
}

QString QtPrompts::openFileName(const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(m_parent, caption, dir, filter);
}

QString QtPrompts::saveFileName(const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getSaveFileName(m_parent, caption, dir, filter);
}

QString StderrPrompts::lineFor(const QString& title, const QString& text)
{
    QString flat = text;
    // The pair is replaced first so that a CR LF becomes one literal \n; replacing '\n' first
    // would leave the CR behind, and it would give a second \n.
    flat.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    flat.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return title + QLatin1String(": ") + flat;
}

static void writeLine(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void StderrPrompts::message(const QString& text, const QString& title)
{
    writeLine(lineFor(title, text));
}

bool StderrPrompts::question(const QString& text, const QString& title)
{
    writeLine(lineFor(title, text));
    // Answers No without waiting for input, the same as the dialog's default button.
    return false;
}

QString StderrPrompts::input(const QString& prompt, const QString& title,
                             const QString& defaultValue)
{
    writeLine(lineFor(title, prompt));
    return defaultValue;
}

QString StderrPrompts::openFileName(const QString& caption, const QString&, const QString&)
{
    writeLine(lineFor(caption, QString()));
    return QString();
}

QString StderrPrompts::saveFileName(const QString& caption, const QString&, const QString&)
{
    writeLine(lineFor(caption, QString()));
    return QString();
}

} // namespace tolvane
