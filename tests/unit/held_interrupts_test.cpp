// The interrupts held for a source that waits in its own way: a signal
// that comes while they are held ends nothing and is told once; one that
// the process ignored stays ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include "common/platform.h"

namespace {

TEST(HeldInterrupts, TakenInsteadOfEndingTheProcessAndToldOnce) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        PlatformInterrupts* interrupts = platform_hold_interrupts();
        ASSERT_NE(interrupts, nullptr);
        EXPECT_FALSE(platform_interrupt_came(interrupts));
        raise(signal_number);
        raise(signal_number);
        EXPECT_TRUE(platform_interrupt_came(interrupts));
        EXPECT_FALSE(platform_interrupt_came(interrupts)) << "told twice";
        platform_release_interrupts(interrupts);
    }
}

TEST(HeldInterrupts, AnIgnoredSignalStaysIgnored) {
    struct sigaction after;
    signal(SIGHUP, SIG_IGN);
    PlatformInterrupts* interrupts = platform_hold_interrupts();
    ASSERT_NE(interrupts, nullptr);
    raise(SIGHUP);
    EXPECT_FALSE(platform_interrupt_came(interrupts));
    platform_release_interrupts(interrupts);
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    signal(SIGHUP, SIG_DFL);
}

}  // namespace
