// The system layer's own readings: the time divisor both the library and
// qdxctl scale their waits by, address text, folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/net_cards.h"
#include "base/run_program.h"
#include "base/system.h"

namespace {

TEST(TimeDivisor, OneReadingWithTheLibrarysLimits) {
    struct Case {
        const char* value;  // null: unset
        std::uint32_t divisor;
    };
    const Case cases[] = {
        {nullptr, 1},
        {"", 1},
        {"0", 1},
        {"1", 1},
        {"7", 7},
        {"1000", 1000},
        {"1000000", 1000000},
        // Past the limit: real time, for the library and for qdxctl alike.
        {"1000001", 1},
        {"5000000", 1},
        {"-3", 1},
        {"fast", 1},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            ::unsetenv(qdx::base::kTimeDivisorVariable);
        } else {
            ::setenv(qdx::base::kTimeDivisorVariable, c.value, 1);
        }
        EXPECT_EQ(qdx::base::TimeDivisorFromEnvironment(), c.divisor)
            << (c.value ? c.value : "(unset)");
    }
    ::unsetenv(qdx::base::kTimeDivisorVariable);
}

TEST(NetCard, AddressTextAndNetworkOrder) {
    qdx::base::NetCard card;
    card.address = qdx::base::NetworkOrder(0xC6120001u);  // 198.18.0.1
    card.mask = qdx::base::NetworkOrder(0xFFFFFE00u);
    EXPECT_EQ(card.AddressText(), "198.18.0.1");
    EXPECT_EQ(card.PrefixLength(), 23);
    EXPECT_TRUE(card.Holds(qdx::base::NetworkOrder(0xC61201FEu)));   // 198.18.1.254
    EXPECT_FALSE(card.Holds(qdx::base::NetworkOrder(0xC6120200u)));  // 198.18.2.0
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&card.address);
    EXPECT_EQ(bytes[0], 198);
    EXPECT_EQ(bytes[3], 1);
}

TEST(MakeFolders, EveryMissingFolderOfAPath) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("qdx_base_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path deep = root / "a" / "b" / "c";
    EXPECT_TRUE(qdx::base::MakeFolders(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(qdx::base::MakeFolders(deep.string()));  // already there
    // A file where a folder should be.
    const fs::path file = root / "file";
    {
        std::FILE* f = std::fopen(file.string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_FALSE(qdx::base::MakeFolders((file / "x").string()));
    fs::remove_all(root);
}

TEST(RunAndRead, WhatAProgramPrintsWhenItSucceeds) {
    using qdx::base::RunAndRead;
    EXPECT_EQ(RunAndRead({"printf", "one\ntwo"}, 1000), "one\ntwo");
    EXPECT_EQ(RunAndRead({"true"}, 1000), "");
    EXPECT_EQ(RunAndRead({"false"}, 1000), std::nullopt);
    EXPECT_EQ(RunAndRead({"qdx-no-such-program"}, 1000), std::nullopt);
    EXPECT_EQ(RunAndRead({}, 1000), std::nullopt);
    // A program with more to say than is read is cut off, not waited for: it
    // ends on the closed pipe, and so counts as failed.
    EXPECT_EQ(RunAndRead({"yes"}, 64 * 1024), std::nullopt);
}

}  // namespace
