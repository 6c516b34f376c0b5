#include "shell/RunningInstance.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class RunningInstance : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString socket() const { return m_folder.filePath("faxclient.socket"); }

    // Hands over from a thread of its own, as a second process would: the listener answers from this
    // thread's event loop, which runs while the hand-over waits.
    bool handOver(const QString& file) {
        std::future<bool> done =
            std::async(std::launch::async, [this, file] { return shell::handToRunningInstance(socket(), file, 5s); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.wait_for(0s) == std::future_status::ready; }, 10000));
        return done.get();
    }

    QTemporaryDir m_folder;
};

TEST_F(RunningInstance, AFileHandedOverReachesTheListeningWindowWhole) {
    shell::InstanceListener listener;
    ASSERT_TRUE(listener.listen(socket()));
    QSignalSpy handed(&listener, &shell::InstanceListener::handedOver);
    const QString file = "/home/회원/문서 (최종).pdf";
    EXPECT_TRUE(handOver(file));
    ASSERT_TRUE(handed.count() == 1 || handed.wait(5000));
    EXPECT_EQ(handed.at(0).at(0).toString(), file);
    // A second file later goes the same way.
    EXPECT_TRUE(handOver("/tmp/b.pdf"));
    ASSERT_TRUE(handed.count() == 2 || handed.wait(5000));
    EXPECT_EQ(handed.at(1).at(0).toString(), "/tmp/b.pdf");
}

TEST_F(RunningInstance, NobodyListeningIsNoHandOverAndALeftSocketIsTakenOver) {
    EXPECT_FALSE(shell::handToRunningInstance(socket(), "/tmp/a.pdf", 1s));
    {
        // A window that ended without closing its socket leaves the file behind.
        QLocalServer crashed;
        ASSERT_TRUE(crashed.listen(socket()));
        crashed.setMaxPendingConnections(0);
    }
    shell::InstanceListener listener;
    ASSERT_TRUE(listener.listen(socket()));
    QSignalSpy handed(&listener, &shell::InstanceListener::handedOver);
    EXPECT_TRUE(handOver("/tmp/a.pdf"));
    ASSERT_TRUE(handed.count() == 1 || handed.wait(5000));
}

TEST_F(RunningInstance, ASecondWindowLeavesTheFirstOneItsSocket) {
    shell::InstanceListener first;
    ASSERT_TRUE(first.listen(socket()));
    shell::InstanceListener second;
    EXPECT_FALSE(second.listen(socket()));
    QSignalSpy handedToFirst(&first, &shell::InstanceListener::handedOver);
    EXPECT_TRUE(handOver("/tmp/a.pdf"));
    ASSERT_TRUE(handedToFirst.count() == 1 || handedToFirst.wait(5000));
}

} // namespace
