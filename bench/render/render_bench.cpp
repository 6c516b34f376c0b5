// The cost of a fax page:
//  1. one page of a text-and-picture A4 PDF rendered in this process (renderFaxPage) next to
//     `pdftoppm -mono -r 204x196` on the same page, interleaved, alternating which goes first;
//     pdftoppm's figures include its process start, so faxrender's own `page` command (also a
//     process) is timed beside them;
//     and the ratio of the two in each round; then the parts of renderFaxPage on that page (the
//     gray render, the black-and-white step) and the Group 4 encoding of the page it gives;
//  2. a 10-page PDF through `faxrender fax`, end to end;
//  3. faxrender's peak resident memory for a 100-page job, against `faxrender info` on one page.
// Prints medians, ranges, p50/p99 and CPU of each side.
#include "../client/BenchStats.h"
#include "document/Document.h"
#include "document/FaxFormat.h"
#include "document/FaxPage.h"
#include "document/FaxTiffWriter.h"
#include "tests/document/FaxDocuments.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;

struct ChildCost {
    double wallMs = 0;
    double cpuMs = 0;
    long peakKiB = 0;
};

// Runs a program to its end (no shell; output to /dev/null) and reports its wall and CPU time
// and peak resident memory.
ChildCost runChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildCost cost;
    cost.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    cost.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    cost.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return cost;
}

void print(const char* what, const std::vector<double>& wall, const std::vector<double>& cpu) {
    std::printf("%-34s median %7.1f ms  range %7.1f-%7.1f  p50 %7.1f  p99 %7.1f  cpu median %7.1f ms\n", what,
                bench::median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), bench::percentile(wall, 50), bench::percentile(wall, 99),
                bench::median(cpu));
}

QString page(int number) {
    // A text page with a photograph-like gradient box, as a typical letter with a logo.
    QString body = QStringLiteral("/Helvetica findfont 11 scalefont setfont ");
    for (int line = 0; line < 50; ++line) {
        body += QStringLiteral("72 %1 moveto (Line %2 of page %3: the quick brown fox jumps over the lazy dog.) show ")
                    .arg(760 - line * 13)
                    .arg(line + 1)
                    .arg(number);
    }
    body += QStringLiteral("0 1 199 { /x exch def x 199 div setgray 350 x add 650 1 120 rectfill } for");
    return doctest::psPage(595, 842, body);
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.pdf"));
    const QString ten = dir.filePath(QStringLiteral("ten.pdf"));
    const QString hundred = dir.filePath(QStringLiteral("hundred.pdf"));
    QString tenPages;
    QString hundredPages;
    for (int i = 1; i <= 100; ++i) {
        (i <= 10 ? tenPages : hundredPages) += page(i);
    }
    doctest::writePdf(one, page(1));
    doctest::writePdf(ten, tenPages);
    doctest::writePdf(hundred, tenPages + hundredPages);
    const std::string faxrender = FAXRENDER_PATH;
    const std::string out = dir.filePath(QStringLiteral("out")).toStdString();

    std::vector<double> oursWall, oursCpu, childWall, childCpu, popplerWall, popplerCpu;
    const auto document = document::openDocument(one);
    for (int round = 0; round < kRounds; ++round) {
        const auto inProcess = [&] {
            const double cpu0 = bench::processCpuMs();
            const auto start = Clock::now();
            const QImage fax = document::renderFaxPage(*document, 0);
            oursWall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            oursCpu.push_back(bench::processCpuMs() - cpu0);
            if (fax.isNull()) {
                std::exit(1);
            }
        };
        const auto child = [&] {
            const ChildCost c = runChild({faxrender, "page", one.toStdString(), "1", out + ".png"});
            childWall.push_back(c.wallMs);
            childCpu.push_back(c.cpuMs);
        };
        const auto poppler = [&] {
            const ChildCost c = runChild({"pdftoppm", "-mono", "-r", "204", "-rx", "204", "-ry", "196", "-f", "1", "-l",
                                          "1", one.toStdString(), out});
            popplerWall.push_back(c.wallMs);
            popplerCpu.push_back(c.cpuMs);
        };
        if (round % 2 == 0) {
            inProcess(), child(), poppler();
        } else {
            poppler(), child(), inProcess();
        }
    }
    std::printf("one A4 page (text and a gradient), %d rounds interleaved\n", kRounds);
    print("renderFaxPage, in process", oursWall, oursCpu);
    print("faxrender page (a process)", childWall, childCpu);
    print("pdftoppm -mono -r 204x196", popplerWall, popplerCpu);
    std::vector<double> ratio;
    for (std::size_t round = 0; round < oursWall.size(); ++round) {
        ratio.push_back(oursWall[round] / popplerWall[round]);
    }
    std::printf("renderFaxPage / pdftoppm, per round: median %.2fx  range %.2f-%.2fx\n", bench::median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));

    // Where the time of a page goes.
    std::vector<double> grayWall, grayCpu, blackWall, blackCpu, g4Wall, g4Cpu;
    const document::FaxLayout layout = document::faxLayout(document->pageInches(0));
    const auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, const auto& work) {
        const double cpu0 = bench::processCpuMs();
        const auto start = Clock::now();
        work();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(bench::processCpuMs() - cpu0);
    };
    for (int round = 0; round < kRounds; ++round) {
        QImage gray;
        QImage fax;
        timed(grayWall, grayCpu, [&] { gray = document->renderGray(0, layout); });
        timed(blackWall, blackCpu, [&] { fax = document::faxBlackAndWhite(gray); });
        // The encoding alone: the file's fsync at its end is not the page's.
        document::FaxTiffWriter writer(QString::fromStdString(out + ".tiff"), 1);
        timed(g4Wall, g4Cpu, [&] { writer.addPage(fax); });
        writer.commit();
    }
    print("  of which renderGray (poppler)", grayWall, grayCpu);
    print("  of which faxBlackAndWhite", blackWall, blackCpu);
    print("the page encoded (TIFF G4)", g4Wall, g4Cpu);

    std::vector<double> tenWall, tenCpu;
    for (int round = 0; round < 7; ++round) {
        const ChildCost c = runChild({faxrender, "fax", ten.toStdString(), out + ".tiff"});
        tenWall.push_back(c.wallMs);
        tenCpu.push_back(c.cpuMs);
    }
    print("faxrender fax, 10 pages", tenWall, tenCpu);

    const ChildCost idle = runChild({faxrender, "info", one.toStdString()});
    const ChildCost job = runChild({faxrender, "fax", hundred.toStdString(), out + ".tiff"});
    std::printf("faxrender peak RSS: info on one page %.1f MiB, fax of 100 pages %.1f MiB (%.1f MiB above), "
                "%.0f ms for the 100 pages\n",
                double(idle.peakKiB) / 1024, double(job.peakKiB) / 1024, double(job.peakKiB - idle.peakKiB) / 1024,
                job.wallMs);
    return 0;
}
