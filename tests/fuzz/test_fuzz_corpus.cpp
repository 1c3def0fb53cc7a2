// Inputs kept from fuzzing (tests/fuzz/corpus/<target>/): every one goes through the
// fuzz target's own entry again, so a fixed fault stays fixed. An entry that finds a
// broken invariant traps, which fails the test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"

namespace {

class FuzzCorpus : public testing::TestWithParam<FuzzEntry> {};

TEST_P(FuzzCorpus, EveryKeptInputPassesTheEntry)
{
    const FuzzEntry& entry = GetParam();
    std::filesystem::path folder = std::filesystem::path(FUZZ_CORPUS) / entry.name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    if (entry.run == FuzzTuneLoader) FuzzTuneSetUp();
    int count = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        std::ifstream f(file.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(entry.run(data.data(), data.size()), 0);
        ++count;
    }
    if (entry.run == FuzzTuneLoader) FuzzTuneTearDown();
    EXPECT_GT(count, 0) << "no kept inputs in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(FuzzEntries),
                         [](const testing::TestParamInfo<FuzzEntry>& info) { return std::string(info.param.name); });

} // namespace
