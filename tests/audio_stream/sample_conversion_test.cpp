// The conversion from the mixer's float samples to every device encoding.
#include "src/audio/sample_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace audio {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

struct Row {
    float input;
    // int64_t holds every expected value exactly, from −2,147,483,648 for I32 up to 4,294,967,295
    // for U32.
    int64_t i8, u8, i16, u16, i32, u32;
};

// Truncation toward zero, saturation to the signed range, NaN as 0, and the
// unsigned encodings offset by half their range.
const std::vector<Row> ROWS = {
        {0.0f, 0, 128, 0, 32'768, 0, 2'147'483'648},
        {-0.0f, 0, 128, 0, 32'768, 0, 2'147'483'648},
        {1.0f, 127, 255, 32'767, 65'535, 2'147'483'647, 4'294'967'295},
        {1.5f, 127, 255, 32'767, 65'535, 2'147'483'647, 4'294'967'295},
        {-1.0f, -128, 0, -32'768, 0, -2'147'483'648, 0},
        {-1.5f, -128, 0, -32'768, 0, -2'147'483'648, 0},
        {0.5f, 64, 192, 16'384, 49'152, 1'073'741'824, 3'221'225'472},
        {-0.5f, -64, 64, -16'384, 16'384, -1'073'741'824, 1'073'741'824},
        // 0.999 × 128 = 127.87 and −0.999 × 128 = −127.87: toward zero, not nearest.
        {0.999f, 127, 255, 32'735, 65'503, 2'145'336'192, 4'292'819'840},
        {-0.999f, -127, 1, -32'735, 33, -2'145'336'192, 2'147'456},
        // Below one step of 8 bits but not of 16.
        {0.005f, 0, 128, 163, 32'931, 10'737'418, 2'158'221'066},
        {-0.005f, 0, 128, -163, 32'605, -10'737'418, 2'136'746'230},
        {1e30f, 127, 255, 32'767, 65'535, 2'147'483'647, 4'294'967'295},
        {INF, 127, 255, 32'767, 65'535, 2'147'483'647, 4'294'967'295},
        {-INF, -128, 0, -32'768, 0, -2'147'483'648, 0},
        {NaN, 0, 128, 0, 32'768, 0, 2'147'483'648},
        {-NaN, 0, 128, 0, 32'768, 0, 2'147'483'648},
};

template <SampleType T>
int64_t converted(float s) {
    // Widened to int64_t so that every encoding compares against the same row type without
    // overflow.
    return static_cast<int64_t>(Encoding<T>::convert(s));
}

TEST(SampleConversion, IntegerEncodings) {
    for (const Row& row : ROWS) {
        std::string input = std::to_string(row.input);
        EXPECT_EQ(converted<SampleType::I8>(row.input), row.i8) << input;
        EXPECT_EQ(converted<SampleType::U8>(row.input), row.u8) << input;
        EXPECT_EQ(converted<SampleType::I16>(row.input), row.i16) << input;
        EXPECT_EQ(converted<SampleType::U16>(row.input), row.u16) << input;
        EXPECT_EQ(converted<SampleType::I32>(row.input), row.i32) << input;
        EXPECT_EQ(converted<SampleType::U32>(row.input), row.u32) << input;
    }
}

// Float encodings keep out-of-range sums such as 1.5, 1e30 and −∞ unchanged, and F64 only widens
// the float value exactly.
TEST(SampleConversion, FloatEncodingsPassSumsUnclamped) {
    for (float s : {0.0f, 1.5f, -1.5f, 0.1f, 1e30f, -INF}) {
        EXPECT_EQ(Encoding<SampleType::F32>::convert(s), s);
        EXPECT_EQ(Encoding<SampleType::F64>::convert(s), static_cast<double>(s));
    }
    // NaN never compares equal, even to itself, so isnan checks that it passes through.
    EXPECT_TRUE(std::isnan(Encoding<SampleType::F32>::convert(NaN)));
    EXPECT_TRUE(std::isnan(Encoding<SampleType::F64>::convert(NaN)));
}

TEST(SampleConversion, FillValuesAreHalfTheUnsignedRangeRoundedDown) {
    EXPECT_EQ(Encoding<SampleType::I8>::fill, 0);
    // 127 is 255 / 2 rounded down, one below the 128 that 0.0 converts to, so the unsigned fill
    // differs from converted silence by one step.
    EXPECT_EQ(Encoding<SampleType::U8>::fill, 127);
    EXPECT_EQ(Encoding<SampleType::I16>::fill, 0);
    EXPECT_EQ(Encoding<SampleType::U16>::fill, 32'767);
    EXPECT_EQ(Encoding<SampleType::I32>::fill, 0);
    EXPECT_EQ(Encoding<SampleType::U32>::fill, 2'147'483'647u);
    EXPECT_EQ(Encoding<SampleType::F32>::fill, 0.0f);
    EXPECT_EQ(Encoding<SampleType::F64>::fill, 0.0);
}

}  // namespace
}  // namespace audio
