#include "folderrebuild.h"

#include "history.h"
#include "recordingrows.h"

#include <cerrno>

namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

} // namespace

std::string dailyRecordingName(std::int64_t timeMs)
{
    std::string name(kRecordingFileStem);
    name += '-';
    name += utcDate(timeMs);
    name += kRecordingFileSuffix;
    return name;
}

RebuildReport rebuildFromFolder(const std::filesystem::path &folder, int days, std::int64_t nowMs,
                                History &history)
{
    RebuildReport report;
    const ReadingSink intoHistory = [&history](std::span<const Reading> readings) {
        history.add(readings);
    };
    for (int back = days - 1; back >= 0; --back) {
        const std::string name = dailyRecordingName(nowMs - back * kDayMs);
        const RecordingRead read = readRecordingFile(folder / name, intoHistory);
        if (read.outcome == RecordingRead::Outcome::Unreadable && read.systemError == ENOENT) {
            report.missingDays.push_back(name);
            continue;
        }
        report.rows += read.rows;
        report.skippedLines += read.skippedLines;
        report.cutOffLines += read.cutOffLastLine ? 1 : 0;
        if (read.outcome == RecordingRead::Outcome::Read)
            report.filesRead.push_back(name);
        else
            report.skippedFiles.push_back({name, read.outcome, read.systemError});
    }
    return report;
}
