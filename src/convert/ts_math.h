#pragma once

// Timestamp arithmetic on values read from outside files: any overflow makes the result
// unknown (AV_NOPTS_VALUE) instead of undefined.

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <cstdint>

namespace lumio::ts {

inline int64_t Add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (a == AV_NOPTS_VALUE || b == AV_NOPTS_VALUE || __builtin_add_overflow(a, b, &sum) ||
        sum == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return sum;
}

inline int64_t Sub(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (a == AV_NOPTS_VALUE || b == AV_NOPTS_VALUE || __builtin_sub_overflow(a, b, &difference) ||
        difference == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return difference;
}

inline int64_t Rescale(int64_t value, AVRational from, AVRational to) {
    if (value == AV_NOPTS_VALUE || from.num <= 0 || from.den <= 0 || to.num <= 0 || to.den <= 0) {
        return AV_NOPTS_VALUE;
    }
    return av_rescale_q(value, from, to);  // INT64_MIN (= unknown) when it does not fit
}

inline int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
    return Rescale(value, timeBase, AV_TIME_BASE_Q);
}

inline int64_t FromMicroseconds(int64_t value, AVRational timeBase) {
    return Rescale(value, AV_TIME_BASE_Q, timeBase);
}

}  // namespace lumio::ts
