#pragma once

// A submission server on 127.0.0.1 for the tests (smtp_secure.py): TLS with a certificate from
// a throw-away CA made here, and a login. Messages arrive parsed by Python's email package.

#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace tolvane::test {

// A CA and a server certificate for 127.0.0.1 and localhost, signed by it.
struct TestCertificates
{
    QTemporaryDir dir;
    bool ok = false;
    QString ca() const { return dir.filePath("ca.pem"); }
    QString cert() const { return dir.filePath("cert.pem"); }
    QString key() const { return dir.filePath("key.pem"); }

    TestCertificates()
    {
        const auto openssl = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start("openssl", args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes"};
        WriteFile(dir.filePath("ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        ok = openssl(QStringList{"req", "-x509"} + ec +
                     QStringList{"-days", "1", "-subj", "/CN=Tolvane Test CA", "-keyout", "ca.key",
                                 "-out", "ca.pem"}) &&
             openssl(
                 QStringList{"req"} + ec +
                 QStringList{"-subj", "/CN=localhost", "-keyout", "key.pem", "-out", "req.csr"}) &&
             openssl({"x509", "-req", "-in", "req.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                      "-CAcreateserial", "-days", "1", "-out", "cert.pem", "-extfile", "ext"});
    }
};

class SecureSmtpServer
{
public:
    // mode: "starttls", "tls", "plain" or "noauth" (see smtp_secure.py).
    SecureSmtpServer(const TestCertificates& certs, const QString& mode,
                     const QString& login = "ann", const QString& password = "s3cret pass")
    {
        // For a look at what arrived: TOLVANE_KEEP_TEST_MAIL=1 keeps the folder.
        if (qEnvironmentVariableIsSet("TOLVANE_KEEP_TEST_MAIL")) {
            outdir.setAutoRemove(false);
            std::fprintf(stderr, "mail kept in %s\n", qPrintable(outdir.path()));
        }
        {
            // Binding port 0 lets the system pick a free port. The probe closes at the end of this
            // block so the script can bind the same number.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("/usr/bin/python3",
                      {TOLVANE_SOURCE_DIR "/tests/mail/smtp_secure.py", QString::number(port), mode,
                       certs.cert(), certs.key(), login, password, outdir.path()});
        // Polls with 200 ms connect attempts until the script has bound its port, for up to 60 s.
        listening = WaitUntil(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port));
                return s.waitForConnected(200);
            },
            60000);
    }
    ~SecureSmtpServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    QString file(int n, const char* extension) const
    {
        return QDir(outdir.path()).filePath(QStringLiteral("msg-%1.%2").arg(n).arg(extension));
    }
    // Counts only msg-*.json files, so a message is counted once its JSON record exists.
    int count() const
    {
        return int(QDir(outdir.path()).entryList({"msg-*.json"}, QDir::Files).size());
    }
    QJsonObject message(int n) const
    {
        return QJsonDocument::fromJson(ReadFile(file(n, "json"))).object();
    }

    QTemporaryDir outdir;
    QProcess process;
    int port = 0;
    bool listening = false;
};

} // namespace tolvane::test
