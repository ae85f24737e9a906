// The environment lists that choose renderers and GPU APIs, and the adapter
// choice under each power preference.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "toolkit/gpu/adapter_choice.hpp"
#include "toolkit/gpu/gpu_options.hpp"
#include "toolkit/renderer_list.hpp"

namespace {

using toolkit::RendererKind;
using toolkit::gpu::AdapterDescription;
using toolkit::gpu::AdapterKind;
using toolkit::gpu::AllowedApis;
using toolkit::gpu::PowerPreference;

// Short aliases keep the expected lists in the case tables below readable.
constexpr auto Gpu = RendererKind::Gpu;
constexpr auto Software = RendererKind::Software;

// A null pointer stands for the variable being unset, and the parser then falls back to trying the
// GPU renderer first and software second.
TEST(RendererList, UnsetMeansGpuThenSoftware) {
    const auto list = toolkit::parse_renderer_list(nullptr);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list.value(), (std::vector{Gpu, Software}));
}

// Parsing keeps the order given and keeps duplicates, as "gpu,gpu" shows. Spaces, tabs and
// newlines around each entry are trimmed, but the names themselves must match exactly.
TEST(RendererList, AcceptedValues) {
    const struct {
        const char* value;
        std::vector<RendererKind> kinds;
    } cases[] = {
        {"gpu", {Gpu}},
        {"software", {Software}},
        {"software,gpu", {Software, Gpu}},
        {" gpu ,\tsoftware\n", {Gpu, Software}},
        {"gpu,gpu", {Gpu, Gpu}},
    };
    for (const auto& c : cases) {
        const auto list = toolkit::parse_renderer_list(c.value);
        ASSERT_TRUE(list.ok()) << c.value;
        EXPECT_EQ(list.value(), c.kinds) << c.value;
    }
}

// On failure the error holds the first bad entry after trimming. Empty entries from a lone,
// leading or trailing comma, or from an all-blank value, report an empty entry. Matching is
// case-sensitive, so "GPU" and " Software " are rejected, and in "software,wgpu,gpu" parsing
// reports "wgpu" even though "gpu" would have been accepted.
TEST(RendererList, RejectedValuesNameTheTrimmedEntry) {
    const struct {
        const char* value;
        const char* entry;
    } cases[] = {
        {"", ""},          {"gpu,", ""},       {",software", ""},     {"  ", ""},
        {"vulkan", "vulkan"}, {"GPU", "GPU"},  {"gpu, Software ", "Software"},
        {"software,wgpu,gpu", "wgpu"},
    };
    for (const auto& c : cases) {
        const auto list = toolkit::parse_renderer_list(c.value);
        ASSERT_FALSE(list.ok()) << c.value;
        EXPECT_EQ(list.error(), c.entry) << c.value;
    }
    // The message quotes exactly the text it is given, untrimmed, so the trailing space survives
    // inside the quotes.
    EXPECT_EQ(toolkit::unknown_backend_message("gpu "), "unknown backend value: \"gpu \"");
}

// Unlike the renderer list, API names are trimmed and matched case-insensitively. Unknown names
// such as "metal" are ignored rather than rejected, and empty entries are skipped. Unset allows
// both APIs, while an empty string allows neither; the first flag is Vulkan and the second GLES.
TEST(GpuApis, AllowedApisFromTheList) {
    const struct {
        const char* value;
        AllowedApis allowed;
    } cases[] = {
        {nullptr, {true, true}},
        {"vulkan", {true, false}},
        {"gles", {false, true}},
        {" GLES , Vulkan ", {true, true}},
        {"VULKAN,metal", {true, false}},
        {"metal", {false, false}},
        {"dx12,dx11,webgpu", {false, false}},
        {"opengl", {false, false}},
        {"", {false, false}},
        {"vulkan,,", {true, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toolkit::gpu::parse_allowed_apis(c.value), c.allowed) << (c.value ? c.value : "unset");
    }
}

// Without the variable the fallback decides, and it comes from whether high performance is asked
// for by default. Only "high", "low" and "none" are matched, in any letter case. Anything else,
// including the empty string, "performance" and the untrimmed " high", keeps the fallback.
TEST(GpuPower, PreferenceFromTheVariable) {
    EXPECT_EQ(toolkit::gpu::default_power_preference(false), PowerPreference::LowPower);
    EXPECT_EQ(toolkit::gpu::default_power_preference(true), PowerPreference::HighPerformance);
    const struct {
        const char* value;
        PowerPreference fallback;
        PowerPreference expected;
    } cases[] = {
        {nullptr, PowerPreference::LowPower, PowerPreference::LowPower},
        {"high", PowerPreference::LowPower, PowerPreference::HighPerformance},
        {"HIGH", PowerPreference::LowPower, PowerPreference::HighPerformance},
        {"Low", PowerPreference::HighPerformance, PowerPreference::LowPower},
        {"none", PowerPreference::LowPower, PowerPreference::None},
        {"nOnE", PowerPreference::HighPerformance, PowerPreference::None},
        {"", PowerPreference::LowPower, PowerPreference::LowPower},
        {"performance", PowerPreference::HighPerformance, PowerPreference::HighPerformance},
        {" high", PowerPreference::LowPower, PowerPreference::LowPower},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toolkit::gpu::parse_power_preference(c.value, c.fallback), c.expected)
            << (c.value ? c.value : "unset");
    }
}

// The result is an index into the adapter list, or empty when no adapter can present. Low power
// takes Integrated over Discrete and high performance takes Discrete over Integrated. With None
// the first presenting adapter wins, except that Cpu loses to Other under every preference. Among
// equal kinds the earlier one wins, and a lone presenting Cpu adapter is still taken.
TEST(AdapterChoice, FollowsThePowerPreference) {
    constexpr auto D = AdapterKind::Discrete;
    constexpr auto I = AdapterKind::Integrated;
    constexpr auto C = AdapterKind::Cpu;
    constexpr auto O = AdapterKind::Other;
    constexpr auto Low = PowerPreference::LowPower;
    constexpr auto High = PowerPreference::HighPerformance;
    constexpr auto None = PowerPreference::None;
    const struct {
        std::vector<AdapterDescription> adapters;
        PowerPreference preference;
        std::optional<size_t> chosen;
    } cases[] = {
        {{{D, true}, {I, true}}, Low, 1},
        {{{D, true}, {I, true}}, High, 0},
        {{{I, true}, {D, true}}, High, 1},
        {{{I, true}, {D, true}}, None, 0},
        {{{D, true}, {I, true}}, None, 0},
        // An adapter that cannot present is never taken, whatever its kind.
        {{{D, true}, {I, false}}, Low, 0},
        {{{D, false}, {I, true}}, High, 1},
        {{{C, true}, {O, true}}, Low, 1},
        {{{C, true}, {O, true}}, High, 1},
        {{{C, true}, {O, true}}, None, 1},
        {{{C, true}, {I, false}}, Low, 0},
        {{{C, true}}, High, 0},
        {{{C, true}, {C, true}}, Low, 0},
        {{{I, true}, {I, true}}, High, 0},
        {{{O, true}, {D, true}, {I, true}}, None, 0},
        {{{C, false}, {D, false}}, Low, std::nullopt},
        {{}, Low, std::nullopt},
    };
    // A row number tags each failure, since the adapter list itself is not printed.
    int row = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(toolkit::gpu::choose_adapter(c.adapters, c.preference), c.chosen) << "row " << row;
        ++row;
    }
}

}  // namespace
