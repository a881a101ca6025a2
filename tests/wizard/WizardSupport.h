#pragma once

// Helpers for driving the wizard in tests.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace tolvane::test {

// Answers the password window with a passphrase as soon as it comes up (it is modal, so this
// runs from a timer).
inline void AnswerPasswordWindow(const QString& passphrase)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, passphrase] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String("password"))
            return;
        timer->stop();
        timer->deleteLater();
        w->findChild<QLineEdit*>(QStringLiteral("pass1"))->setText(passphrase);
        w->findChild<QLineEdit*>(QStringLiteral("pass2"))->setText(passphrase);
        w->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    timer->start();
}

// Sets an environment variable for the life of this object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace tolvane::test
