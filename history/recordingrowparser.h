#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

struct Reading;

// "2026-12-16T14:03:07.412Z" as milliseconds since the Unix epoch: exactly that form, four-digit
// year, a real date and time of day; nothing for anything else.
std::optional<std::int64_t> parseUtcTimestamp(std::string_view text);
// That form or the one with microseconds, "2026-12-16T14:03:07.412345Z", as microseconds.
std::optional<std::int64_t> parseUtcTimestampUs(std::string_view text);

// One row of a recording (recordingrows.h), "2026-12-16T14:03:07.412345Z,40013,49.983755", or
// with milliseconds as older recordings have it, without its line end. The frequency must be the
// one of the count to the six decimals written, so a row cut off inside its last field and
// continued by a line end is no row. Consecutive rows mostly share their day, so the parser keeps
// the last date it read.
class RecordingRowParser
{
public:
    static constexpr std::size_t kDateLength = 10; // "2026-12-16"

    // False, and `reading` untouched, for a line that is no such row.
    bool parse(std::string_view line, Reading &reading);

private:
    std::array<char, kDateLength> m_date{};
    std::int64_t m_dayUs = 0;
    bool m_hasDate = false;
};
