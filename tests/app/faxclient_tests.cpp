// The built program, started as a process against a real faxdbd and the stand-in gateway
// library: it must find both, apply the gate at both checks, end by itself and exit with 0.
#include "tests/app/ProgramFixture.h"
#include "tests/data/TlsDataServer.h"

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

// An installed program folder: the program, the gateway library beside it and both settings
// files, the data server's section given.
void installProgram(const QString& folder, const QString& dataServer) {
    ASSERT_TRUE(copyInto(QStringLiteral(FAXCLIENT_PATH), folder));
    ASSERT_TRUE(copyInto(QStringLiteral(MSGGATE_LIBRARY_PATH), folder));
    ASSERT_TRUE(writeGatewaySettings(folder));
    QFile ini(QDir(folder).filePath(QStringLiteral("faxclient.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[DataServer]\n").toUtf8() + dataServer.toUtf8());
}

struct Ended {
    bool ended = false;
    int exitCode = -1;
    QString errors;
};

// Runs the program of folder unattended (offscreen: each box goes to stderr), bounded.
Ended runProgram(const QString& folder, const QStringList& arguments) {
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("MSGGATE_INI")); // the one beside the program
    client.setProcessEnvironment(env);
    client.start(QDir(folder).filePath(QStringLiteral("faxclient")), arguments);
    Ended run;
    if (!client.waitForStarted(10000))
        return run;
    run.ended = client.waitForFinished(60000) && client.exitStatus() == QProcess::NormalExit;
    if (!run.ended)
        client.kill();
    run.exitCode = client.exitCode();
    run.errors = QString::fromUtf8(client.readAllStandardError());
    return run;
}

TEST_F(FaxclientProgram, StartsFindsItsServerAndGatewayAndEndsWithZero) {
    seed(settingsRow(3, "점검 중입니다"));
    const QString folder = programFolder();
    ASSERT_NO_FATAL_FAILURE(
        installProgram(folder, QStringLiteral("Host=%1\nPort=%2\n").arg(connection().address).arg(connection().port)));
    const Ended client = runProgram(folder, {});
    const QString& errors = client.errors;
    ASSERT_TRUE(client.ended) << errors.toStdString();
    EXPECT_EQ(client.exitCode, 0);
    // Unattended, each box went to stderr: the gate's message at creation and again at show, and
    // no other box (the bind succeeded).
    EXPECT_EQ(errors.count(QStringLiteral("] 점검 중입니다")), 2) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("서버에러"))) << errors.toStdString();
}

// A command-line send to a data server without the pinned key: the boxes and the reason line say
// that the server's key is not the expected one, and the exit status says nothing was sent.
TEST_F(FaxclientProgram, ACommandLineSendToAServerWithAnotherKeyGivesTheKeyAsTheReason) {
    const datatest::TlsDataServer tlsServer;
    const remotequery::ConnectionSettings pinned = tlsServer.pinnedTo(datatest::kForeignPin);
    const QString folder = programFolder();
    ASSERT_NO_FATAL_FAILURE(installProgram(folder, QStringLiteral("Host=%1\nPort=%2\nTls=on\nCertificatePin=%3\n")
                                                       .arg(pinned.address)
                                                       .arg(pinned.port)
                                                       .arg(pinned.certificatePin)));
    const QString image = workFile(QStringLiteral("page.bmp"));
    QFile picture(image);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("BM\x36\x00\x00\x00 pixels");
    picture.close();

    const Ended client = runProgram(folder, {QStringLiteral("02-123-4567"), image, QStringLiteral("1")});
    ASSERT_TRUE(client.ended) << client.errors.toStdString();
    EXPECT_EQ(client.exitCode, 1);
    const QString key = foreignServerKeyBox().text;
    EXPECT_EQ(client.errors.count(QStringLiteral("] ") + key), 2) << "at creation and at show";
    EXPECT_FALSE(client.errors.contains(QStringLiteral("[서버 접속불가]"))) << client.errors.toStdString();
    EXPECT_TRUE(client.errors.contains(QStringLiteral("faxclient: 팩스를 보내지 않았습니다: ") + key + u'\n'))
        << client.errors.toStdString();
}

} // namespace
} // namespace apptest
