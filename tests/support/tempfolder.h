#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

// A folder of its own under the system's temporary folder, removed with everything in it.
// Made by std::filesystem, not mkdtemp, so the Windows build has it too: creating a folder
// fails when the name is taken, so a name drawn at random is claimed only once.
class TempFolder
{
public:
    TempFolder()
    {
        constexpr int kAttempts = 100;
        std::random_device seed;
        std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < kAttempts && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("history-" + std::to_string(random() % 1'000'000'000'000));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                // As mkdtemp leaves it: for this user only.
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
                m_path = candidate;
            }
        }
        EXPECT_FALSE(m_path.empty());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

    std::filesystem::path write(const std::string &name, std::string_view text) const
    {
        const std::filesystem::path file = m_path / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::filesystem::path m_path;
};
