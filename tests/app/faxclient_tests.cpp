// The built program, started as a process against a real faxdbd and the stand-in gateway
// library: it must find both, apply the gate at both checks, end by itself and exit with 0.
#include "tests/app/ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace apptest {
namespace {

using FaxclientProgram = ProgramFixture;

bool copyInto(const QString& file, const QString& folder) {
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    return QFile::copy(file, target) && QFile::setPermissions(target, QFile::permissions(file) | QFileDevice::ExeOwner);
}

TEST_F(FaxclientProgram, StartsFindsItsServerAndGatewayAndEndsWithZero) {
    seed(settingsRow(3, "점검 중입니다"));
    // An installed program folder: the program, the gateway library beside it and both settings files.
    const QString folder = programFolder();
    ASSERT_TRUE(copyInto(QStringLiteral(FAXCLIENT_PATH), folder));
    ASSERT_TRUE(copyInto(QStringLiteral(MSGGATE_LIBRARY_PATH), folder));
    ASSERT_TRUE(writeGatewaySettings(folder));
    QFile ini(QDir(folder).filePath(QStringLiteral("faxclient.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        QStringLiteral("[DataServer]\nHost=%1\nPort=%2\n").arg(connection().address).arg(connection().port).toUtf8());
    ini.close();

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("MSGGATE_INI")); // the one beside the program
    client.setProcessEnvironment(env);
    client.start(QDir(folder).filePath(QStringLiteral("faxclient")), {});
    ASSERT_TRUE(client.waitForStarted(10000)) << client.errorString().toStdString();
    const bool ended = client.waitForFinished(60000);
    if (!ended)
        client.kill();
    const QString errors = QString::fromUtf8(client.readAllStandardError());
    ASSERT_TRUE(ended) << errors.toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    // Unattended, each box went to stderr: the gate's message at creation and again at show, and
    // no other box (the bind succeeded).
    EXPECT_EQ(errors.count(QStringLiteral("] 점검 중입니다")), 2) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("서버에러"))) << errors.toStdString();
}

} // namespace
} // namespace apptest
