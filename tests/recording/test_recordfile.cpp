// The record file on its own, natively and, built for Windows, under wine64
// (tests/windows/CMakeLists.txt).

#include "recording/recordfile.h"
#include "tests/support/namedrow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Past what a 32-bit long holds, as on Windows and on 32-bit Linux.
constexpr std::uintmax_t kPastTwoGiB = (std::uintmax_t{1} << 31) + 4096;
constexpr std::string_view kHeader = "time_utc,count,frequency_hz\n";
constexpr std::string_view kOldRow = "2026-12-15T10:00:00.000Z,40000,50.000000";
constexpr std::string_view kNewRow = "2026-12-16T14:03:07.412Z,40013,49.983755\n";

std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string lastBytes(const fs::path &path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(count), std::ios::end);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return in ? bytes : std::string();
}

struct LargeFileRow : NamedRow
{
    std::string_view end;     // what the file ends with after its last row
    std::string_view written; // what opening puts in front of the next row
};

class LargeFile : public ::testing::TestWithParam<LargeFileRow>
{
protected:
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

    // Sparse: the zeros before `tail` take no room on the disk.
    void makeSparseFile(const std::string &tail)
    {
        std::ofstream out(m_path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kPastTwoGiB));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        out.close();
        ASSERT_TRUE(out) << "could not write " << m_path;
    }

    const fs::path m_path =
        fs::temp_directory_path() /
        ("tavelkorn-recordfile-" + std::to_string(std::random_device{}()) + ".csv");
};

TEST_P(LargeFile, IsAppendedToAtItsEnd)
{
    const std::string before = std::string(kOldRow) + std::string(GetParam().end);
    ASSERT_NO_FATAL_FAILURE(makeSparseFile(before));
    {
        int error = 0;
        const auto file = RecordFile::open(utf8(m_path), kHeader, error);
        ASSERT_NE(file, nullptr) << "error " << error;
        ASSERT_TRUE(file->append(kNewRow));
        ASSERT_TRUE(file->flush()) << "error " << file->error();
    }
    const std::string after = before + std::string(GetParam().written) + std::string(kNewRow);
    EXPECT_EQ(fs::file_size(m_path), kPastTwoGiB + after.size());
    EXPECT_EQ(lastBytes(m_path, after.size()), after);
}

INSTANTIATE_TEST_SUITE_P(RecordFile, LargeFile,
                         ::testing::Values(LargeFileRow{"NoSecondHeader", "\n", ""},
                                           // A row cut off by a crash is closed first.
                                           LargeFileRow{"MissingLineEndIsAddedFirst", "", "\n"}),
                         rowName);

} // namespace
