// The gate that lets one conversion run at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "engine/conversion_gate.h"

namespace lumio {
namespace {

TEST(ConversionGateTest, AnEndingTaskNeverTakesTheGateFreeOrTaken) {
    ConversionGate gate;
    std::atomic<bool> ending{true};
    // Stopped before its turn came: the free gate stays free for the others.
    ASSERT_FALSE(gate.Enter(ending));
    ASSERT_TRUE(gate.TryEnter());

    // Waiting behind another conversion, it gives up once woken after its stop.
    std::atomic<bool> stopping{false};
    auto waiter = std::async(std::launch::async, [&] { return gate.Enter(stopping); });
    stopping = true;
    gate.Wake();
    EXPECT_FALSE(waiter.get());
    gate.Leave();
    EXPECT_TRUE(gate.TryEnter());
}

}  // namespace
}  // namespace lumio
