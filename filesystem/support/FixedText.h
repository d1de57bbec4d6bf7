#pragma once

#include <algorithm>
#include <cstddef>

namespace FileSystem {

// A text that is put together at compile time. The container templates spell their allocation tags with it.
template <size_t N>
struct FixedText {
    constexpr FixedText() = default;
    constexpr FixedText(const char (&literal)[N]) { std::copy_n(literal, N, text); }

    template <size_t M>
    constexpr FixedText<N + M - 1> operator+(const FixedText<M>& tail) const {
        FixedText<N + M - 1> joined;
        std::copy_n(tail.text, M, std::copy_n(text, N - 1, joined.text));
        return joined;
    }

    char text[N] = {};
};

template <unsigned kNumber>
constexpr auto DecimalText() {
    constexpr FixedText<2> lastDigit({'0' + kNumber % 10, '\0'});
    if constexpr (kNumber < 10) {
        return lastDigit;
    } else {
        return DecimalText<kNumber / 10>() + lastDigit;
    }
}

}  // namespace FileSystem
