/*
 * Finds and reads the day files of a recording folder, each named from the stem, a dash, the UTC
 * date and .csv, with .gz added once compressed. rebuildFromFolder walks the requested days oldest
 * first, tries each plain name and then its compressed one, and passes the rows through a sink
 * into the History while tallying what was read, skipped or not found. recordedDays scans the
 * folder's names with dayOfRecordingName to find the first and last day present, setting aside
 * names dated after a given day.
 */
#include "history/folderrebuild.h"

#include "history/history.h"
#include "history/recordingrowparser.h"
#include "history/timeindex.h"
#include "measurement/reading.h"
#include "measurement/recordingrows.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// The names of later days kept for the report; the rest are counted.
constexpr std::size_t kLaterDaysNamed = 10;

} // namespace

std::string dailyRecordingName(std::int64_t timeMs)
{
    std::string name(kRecordingFileStem);
    name += '-';
    // The day is the UTC date of timeMs, so times just before and just after UTC midnight give
    // different names.
    name += utcDate(timeMs);
    name += kRecordingFileSuffix;
    return name;
}

RebuildReport rebuildFromFolder(const std::filesystem::path &folder, int days, std::int64_t nowMs,
                                History &history, const RebuildLimits &limits)
{
    RebuildReport report;
    // The stop flag is optional; without one the rebuild always runs through every day.
    const auto stopped = [&limits] { return limits.stop && limits.stop->load(); };
    // The sink readRecordingFile calls with each batch: it drops batches once a stop is asked and
    // cuts each one at limits.beforeMs.
    const ReadingSink intoHistory = [&history, &limits, &stopped](std::span<const Reading> readings) {
        if (stopped())
            return;
        // Rows come in time order, so the ones to leave out are at the end.
        const auto end =
            std::find_if(readings.begin(), readings.end(),
                         [&limits](const Reading &r) { return r.timeMs() >= limits.beforeMs; });
        history.add(readings.subspan(0, static_cast<std::size_t>(end - readings.begin())));
    };
    // back counts down from days − 1 to 0, so the oldest day is read first and the day of nowMs
    // last; with days 3 the days are nowMs − 2 days, − 1 day and nowMs itself, and days of 0 or
    // less reads nothing.
    for (int back = days - 1; back >= 0 && !stopped(); --back) {
        const std::string plain = dailyRecordingName(nowMs - back * kDayMs);
        // Only a file that does not exist counts as missing; any other failure to open it makes
        // the file a skipped one.
        const auto missing = [](const RecordingRead &read) {
            return read.outcome == RecordingRead::Outcome::Unreadable && read.systemError == ENOENT;
        };
        std::string name = plain;
        RecordingRead read = readRecordingFile(folder / name, intoHistory,
                                               RecordingFileLimits{kMaxDayFileBytes, limits.stop});
        // The .gz is tried only when the plain file is absent, so a plain file beside its
        // compressed copy is the one read.
        if (missing(read)) {
            name = plain + std::string(kCompressedSuffix);
            read = readRecordingFile(folder / name, intoHistory,
                                     RecordingFileLimits{kMaxDayFileBytes, limits.stop});
        }
        // A stop ends the loop without listing this day as read or skipped; rows the sink already
        // took stay in the history.
        if (read.outcome == RecordingRead::Outcome::Stopped)
            break;
        // Neither form exists, and the plain name is the one reported.
        if (missing(read)) {
            report.missingDays.push_back(plain);
            continue;
        }
        // Counts are added for every file that was found, whole or refused partway, so rows kept
        // from a file cut short are counted too.
        report.rows += read.rows;
        report.skippedLines += read.skippedLines;
        report.cutOffLines += read.cutOffLastLine ? 1 : 0;
        if (read.outcome == RecordingRead::Outcome::Read)
            report.filesRead.push_back(name);
        else
            report.skippedFiles.push_back({name, read.outcome, read.systemError, read.limitBytes});
    }
    return report;
}

std::optional<std::int64_t> dayOfRecordingName(std::string_view name)
{
    const std::string_view stem(kRecordingFileStem);
    // The date starts after the stem and its dash.
    const std::size_t dateAt = stem.size() + 1;
    // Removing .gz first lets both forms be checked against the plain layout.
    if (name.ends_with(kCompressedSuffix))
        name.remove_suffix(kCompressedSuffix.size());
    // The name must be exactly the stem, a dash, a date of kDateLength characters and .csv; any
    // other length or shape gives nothing.
    if (name.size() != dateAt + RecordingRowParser::kDateLength + kRecordingFileSuffix.size() ||
        !name.starts_with(stem) || name[stem.size()] != '-' || !name.ends_with(kRecordingFileSuffix))
        return std::nullopt;
    // The date is completed to its midnight and handed to parseUtcTimestamp, whose result is
    // returned as the day.
    std::string midnight(name.substr(dateAt, RecordingRowParser::kDateLength));
    midnight += "T00:00:00.000Z";
    return parseUtcTimestamp(midnight);
}

std::optional<RecordedDays> recordedDays(const std::filesystem::path &folder,
                                         std::int64_t latestDayMs, RebuildReport *report)
{
    std::optional<RecordedDays> days;
    std::error_code error;
    // With the error_code form, a folder that cannot be opened gives no entries, so the result is
    // nothing, as for a folder without day files.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::optional<std::int64_t> day = dayOfRecordingName(name);
        if (!day)
            continue;
        // Days after latestDayMs never widen the range.
        if (*day > latestDayMs) {
            if (report) {
                ++report->laterDayCount;
                std::vector<std::string> &names = report->laterDays;
                // The earliest by name, whatever order the folder lists them in.
                names.insert(std::upper_bound(names.begin(), names.end(), name), name);
                if (names.size() > kLaterDaysNamed)
                    names.pop_back();
            }
            continue;
        }
        // The first day found sets both ends; each later one can only widen them.
        if (!days)
            days = RecordedDays{*day, *day};
        days->firstDayMs = std::min(days->firstDayMs, *day);
        days->lastDayMs = std::max(days->lastDayMs, *day);
    }
    return days;
}
