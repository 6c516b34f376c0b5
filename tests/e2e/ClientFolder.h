#pragma once
// A program folder of its own for the built faxclient, as another program would start it: the
// program, faxrender, the gateway library, msggate.ini (outbox in the test's folder), faxclient.ini (the
// test's faxdbd), a saved login and a picture; a real faxdbd with a fresh database (the seed rows
// of the send tests).
#include "tests/send/SendData.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/SeededDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace e2e {

inline constexpr int kRunLimitMs = 60000;

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ClientFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : {"program", "config", "data", "runtime"})
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAXCLIENT_PATH), program(QStringLiteral("faxclient"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAXRENDER_PATH), program(QStringLiteral("faxrender"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MSGGATE_LIBRARY_PATH),
                                program(QFileInfo(QStringLiteral(MSGGATE_LIBRARY_PATH)).fileName())));
        writeFile(program(QStringLiteral("msggate.ini")), gatewaySettings());
        writeFile(program(QStringLiteral("faxclient.ini")),
                  QStringLiteral("[DataServer]\nHost=%1\nPort=%2\nConnectTimeoutMs=5000\nRequestTimeoutMs=10000\n")
                      .arg(QString::fromStdString(m_server.host()))
                      .arg(m_server.port())
                      .toUtf8());
        // A password saved in the clear by an earlier version: the start-up protects it.
        writeFile(program(QStringLiteral("qv_fax_config.txt")), "ID=member01\r\nPW=pass01\r\n");
        writeFile(m_image, QByteArray(sendtest::kGif, sendtest::kGifSize));
    }

    QString program(const QString& name) const { return m_root.filePath(QStringLiteral("program/") + name); }

    // The demo account, with the outbox in the test's folder.
    QByteArray gatewaySettings() const {
        const QByteArray demo = readFile(QStringLiteral(MSGGATE_DEMO_INI));
        const qsizetype account = demo.indexOf("[account ");
        EXPECT_GE(account, 0) << "no account in " MSGGATE_DEMO_INI;
        return "[gateway]\nhost = fax.tavrel.local\noutbox = " + outbox().toUtf8() + "\n\n" + demo.mid(account);
    }

    QString outbox() const { return m_root.filePath(QStringLiteral("outbox")); }

    QStringList jobs() const { return QDir(outbox()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    // Runs the copied program as another program would, bounded in time.
    struct Run {
        bool finished = false;
        QProcess::ExitStatus status = QProcess::CrashExit;
        int exitCode = -1;
        QString errors;
    };
    // whileRunning, when given, is called again and again while the program runs (to answer its
    // boxes on a real display).
    Run run(const QStringList& arguments, const QString& platform = QStringLiteral("offscreen"),
            const std::function<void(const QProcess&)>& whileRunning = {}) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        env.remove(QStringLiteral("MSGGATE_INI"));
        process.setProcessEnvironment(env);
        if (m_runAs) {
            const RunAs user = *m_runAs;
            process.setChildProcessModifier([user] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
                    ::_exit(126);
            });
        }
        process.setWorkingDirectory(m_root.path());
        process.start(program(QStringLiteral("faxclient")), arguments);
        Run result;
        if (whileRunning) {
            QDeadlineTimer limit(kRunLimitMs);
            while (!result.finished && !limit.hasExpired()) {
                whileRunning(process);
                result.finished = process.waitForFinished(100);
            }
        } else {
            result.finished = process.waitForFinished(kRunLimitMs);
        }
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        result.status = process.exitStatus();
        result.exitCode = process.exitCode();
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    double balance() const {
        return sendtest::numberOf(m_db.query("SELECT G_PAY FROM GOGAEK WHERE G_COUNT = 1").value(0, 0));
    }

    // The member's own account the program runs as (root only); unset: the test's.
    struct RunAs {
        uid_t uid;
        gid_t gid;
    };
    std::optional<RunAs> m_runAs;

    QTemporaryDir m_root;
    testsupport::SeededDatabase m_db{"sqlite:" + m_root.filePath(QStringLiteral("fax.sqlite3")).toStdString(),
                                     sendtest::kSeed};
    testsupport::FaxdbdProcess m_server{testsupport::onDatabase(m_db.url())};
    QString m_image = m_root.filePath(QStringLiteral("scan 01.gif"));
};

} // namespace e2e
