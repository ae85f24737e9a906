// The mixer's sum, its hand-over of pending sources at frame boundaries, and
// its steady state without allocation.
#include "src/audio/mixer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "tests/audio_stream/test_sources.hpp"

namespace {

// Counts every allocation in the process while `counting` is set.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

// Replaced for the whole test program; new and delete both go to malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace audio {
namespace {

using testing::ListSource;
using testing::next_of;

std::vector<std::optional<float>> take(Mixer& mixer, size_t count) {
    std::vector<std::optional<float>> samples;
    for (size_t i = 0; i < count; ++i) samples.push_back(next_of(mixer));
    return samples;
}

void add(const MixerHandle& handle, std::vector<float> samples, uint16_t channels) {
    auto added = add_source(handle, [&](uint16_t, uint32_t) { return ListSource(samples, channels); });
    ASSERT_TRUE(added.ok());
}

TEST(Mixer, YieldsNothingWithoutSourcesAndStillCounts) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    EXPECT_EQ(take(mixer, 4), std::vector<std::optional<float>>(4));
    EXPECT_EQ(mixer.samples_produced(), 4u);
}

TEST(Mixer, SumsSourcesUnclampedAndDropsThoseThatEnd) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    add(shared, {0.75f, -0.75f, 0.5f, 0.25f}, 2);
    add(shared, {0.75f, -0.75f}, 2);
    using V = std::vector<std::optional<float>>;
    EXPECT_EQ(take(mixer, 6), (V{1.5f, -1.5f, 0.5f, 0.25f, std::nullopt, std::nullopt}));
}

TEST(Mixer, SourcesThatStayKeepTheirOrderInTheSum) {
    auto shared = std::make_shared<MixerShared>(1, 44'100);
    Mixer mixer(shared);
    // Float addition is not associative: -1e8 + 1 rounds back to -1e8, so
    // the sum is 0 in this order and 1 if the last two swapped places.
    add(shared, {-1e8f, -1e8f}, 1);
    add(shared, {0.5f}, 1);  // ends first
    add(shared, {1.0f, 1.0f}, 1);
    add(shared, {1e8f, 1e8f}, 1);
    using V = std::vector<std::optional<float>>;
    EXPECT_EQ(take(mixer, 3), (V{0.0f, 0.0f, std::nullopt}));
}

TEST(Mixer, SourceJoinsOnlyAtItsFrameBoundary) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    take(mixer, 1);  // one sample into a stereo frame
    add(shared, {0.1f, 0.2f}, 2);
    using V = std::vector<std::optional<float>>;
    EXPECT_EQ(take(mixer, 3), (V{std::nullopt, 0.1f, 0.2f}));
    EXPECT_FALSE(shared->pending_flag().load());
}

TEST(Mixer, OutOfStepSourceWaitsWhileOthersJoin) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    take(mixer, 4);
    add(shared, {0.25f, 0.25f, 0.25f}, 3);  // 4 is no multiple of 3: joins at 6
    add(shared, {0.5f, 0.5f, 0.5f, 0.5f}, 2);  // joins at once
    using V = std::vector<std::optional<float>>;
    EXPECT_EQ(take(mixer, 2), (V{0.5f, 0.5f}));
    EXPECT_TRUE(shared->pending_flag().load());
    EXPECT_EQ(take(mixer, 4), (V{0.75f, 0.75f, 0.25f, std::nullopt}));
    EXPECT_FALSE(shared->pending_flag().load());
}

TEST(MixerDeathTest, SourceWithoutChannelsIsFatal) {
    EXPECT_DEATH(
            {
                auto shared = std::make_shared<MixerShared>(2, 44'100);
                Mixer mixer(shared);
                add(shared, {0.5f}, 0);
                next_of(mixer);
            },
            "a source with 0 channels joined the mixer");
}

// An endless source that allocates nothing per sample.
class ConstantSource : public Source {
public:
    bool next_sample(float& sample) override {
        sample = 0.25f;
        return true;
    }
    uint16_t channel_count() const override { return 2; }
    uint32_t sample_rate() const override { return 44'100; }
};

TEST(Mixer, SteadyStateAllocatesNothing) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(add_source(MixerHandle(shared), [](uint16_t, uint32_t) {
                                                 return ConstantSource();
                                             }).ok());
    take(mixer, 2);  // the hand-over itself may allocate
    counting = true;
    float sum = 0.0f;
    for (int i = 0; i < 100'000; ++i) sum += *next_of(mixer);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(sum, 75'000.0f);
}

// Sources added from another thread while the mixer runs: each frame of
// every source is (1, 2), so a frame of the output is (n, 2n) exactly when
// every source joined on a frame boundary.
TEST(Mixer, HandOverFromAnotherThread) {
    constexpr int SOURCES = 200;
    constexpr int FRAMES_PER_SOURCE = 300;
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    MixerHandle handle = shared;
    std::atomic<bool> all_added{false};

    std::thread adder([&] {
        std::vector<float> frames;
        for (int i = 0; i < FRAMES_PER_SOURCE; ++i) frames.insert(frames.end(), {1.0f, 2.0f});
        for (int i = 0; i < SOURCES; ++i) {
            ASSERT_TRUE(add_source(handle, [&](uint16_t, uint32_t) { return ListSource(frames, 2); }).ok());
            std::this_thread::yield();
        }
        all_added = true;
    });

    Mixer mixer(shared);
    double left_total = 0;
    long mismatched_frames = 0;
    long frames = 0;
    // Ends once everything was added and has played out; the time bound is
    // a hang guard only.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; frames % 4096 != 0 || std::chrono::steady_clock::now() < give_up; ++frames) {
        bool done = all_added.load();
        std::optional<float> left = next_of(mixer);
        std::optional<float> right = next_of(mixer);
        if (left.has_value() != right.has_value() || (left && *right != 2 * *left)) ++mismatched_frames;
        if (left) left_total += *left;
        if (done && !left && !shared->pending_flag().load()) break;
    }
    adder.join();
    EXPECT_EQ(mismatched_frames, 0);
    EXPECT_EQ(left_total, double{SOURCES} * FRAMES_PER_SOURCE);
}

}  // namespace
}  // namespace audio
