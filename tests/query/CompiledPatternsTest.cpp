// Query patterns compiled once a process: the same pattern gives the same
// compiled expression to every query and thread that asks, and the cache
// stays within its bound while what a query holds stays good.

#include "query/CompiledPatterns.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using Encoding = CompiledPatterns::Encoding;

TEST(CompiledPatterns, APatternIsCompiledOnceForEveryoneWhoAsks)
{
    const auto first = CompiledPatterns::compiled("^pay[a-z]+$", Encoding::Latin1);
    ASSERT_TRUE(first->ok());
    EXPECT_EQ(CompiledPatterns::compiled("^pay[a-z]+$", Encoding::Latin1), first);
    // Another encoding is another expression: the same text reads otherwise.
    EXPECT_NE(CompiledPatterns::compiled("^pay[a-z]+$", Encoding::Utf8), first);
    // Case is ignored, as in every query pattern; errors are kept, not logged.
    EXPECT_TRUE(re2::RE2::FullMatch("PAYPAL", *first));
    const auto broken = CompiledPatterns::compiled("(unclosed", Encoding::Latin1);
    EXPECT_FALSE(broken->ok());
    EXPECT_FALSE(broken->error().empty());

    std::vector<std::thread> threads;
    std::vector<const re2::RE2 *> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            for (int round = 0; round < 200; ++round)
                seen[i] = CompiledPatterns::compiled("^[0-9]{2,4}x$", Encoding::Latin1).get();
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(std::set<const re2::RE2 *>(seen.begin(), seen.end()).size(), 1u);
}

TEST(CompiledPatterns, TheCacheForgetsBeyondItsBoundAndWhatIsHeldStaysGood)
{
    const auto held = CompiledPatterns::compiled("^held[0-9]$", Encoding::Latin1);
    for (std::size_t i = 0; i <= CompiledPatterns::kKept; ++i)
        (void)CompiledPatterns::compiled("^other" + std::to_string(i) + "$", Encoding::Latin1);
    const auto again = CompiledPatterns::compiled("^held[0-9]$", Encoding::Latin1);
    EXPECT_NE(again, held) << "the oldest pattern was let go and compiled anew";
    EXPECT_TRUE(re2::RE2::FullMatch("held7", *held));
    EXPECT_TRUE(re2::RE2::FullMatch("held7", *again));
}
