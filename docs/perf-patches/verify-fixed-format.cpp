// Checks the exact "%.1f" / "%.6f" formatting of patch 0001 against
// std::to_chars and glibc's snprintf, value by value. It includes the
// patched kml.cpp whole, to reach its internal functions.
//
//   git apply docs/perf-patches/0001-kml-whole-elements-and-exact-fixed-formatting.patch
//   g++ -O2 -std=c++20 -Isrc docs/perf-patches/verify-fixed-format.cpp -o /tmp/verify && /tmp/verify
//
// Prints the number of values checked and exits non-zero on any difference.
#include "kml/kml.cpp"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string parToChars(double v, int d)
{
    char b[128];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, d);
    return std::string(b, r.ptr);
}

std::string parPrintf(double v, int d)
{
    char b[128];
    std::snprintf(b, sizeof b, d == 1 ? "%.1f" : "%.6f", v);
    return b;
}

long gValeurs = 0, gRapides = 0, gEcarts = 0;

void verifie(double v)
{
    for (int d : {1, 6}) {
        char *fin = N;
        const bool rapide = d == 1 ? formatFixe<1>(v, fin) : formatFixe<6>(v, fin);
        const std::size_t longueur = formatN(v, d);
        const std::string obtenu(N, longueur);
        const std::string attendu = parToChars(v, d);
        ++gValeurs;
        gRapides += rapide ? 1 : 0;
        if (obtenu != attendu || std::strlen(N) != longueur ||
            (std::isfinite(v) && parPrintf(v, d) != obtenu)) {
            if (gEcarts++ < 10)
                std::printf("%.17g with %d decimals: %s, to_chars %s, printf %s\n", v, d,
                            obtenu.c_str(), attendu.c_str(), parPrintf(v, d).c_str());
        }
    }
}

} // namespace

int main()
{
    std::mt19937_64 hasard(42);
    // Magnitudes from 1e-4 to 1e13, either sign: both sides of the fast range.
    std::uniform_real_distribution<double> exposant(-4, 13), mantisse(1, 10);
    for (int i = 0; i < 20000000; ++i) {
        double v = mantisse(hasard) * std::pow(10.0, std::floor(exposant(hasard)));
        verifie((hasard() & 1) != 0 ? -v : v);
    }
    // Every kind of single-precision reading, widened, and as the tick
    // converts an elevation.
    for (int i = 0; i < 5000000; ++i) {
        const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(hasard()));
        verifie(static_cast<double>(f));
        verifie(static_cast<double>(f) * 3.2808);
    }
    // Exact ties: (2j+1)/128 has a 5 in the seventh decimal and nothing
    // after; (2j+1)/4 one in the second.
    for (long j = 0; j < 2000000; ++j) {
        verifie((2.0 * j + 1) / 128);
        verifie(-(2.0 * j + 1) / 128);
        verifie((2.0 * j + 1) / 256);
        verifie((2.0 * j + 1) / 4);
    }
    for (double v : {0.0, -0.0, 1e-3, 9.99999e-4, 1e12, 999999999999.9, 0.05, 0.15, 0.25, 0.35,
                     2.5e-6, 5e-7, 0.9999995, 9.99999949999, HUGE_VAL, -HUGE_VAL, std::nan("")})
        verifie(v);
    std::printf("%ld values checked, %ld by the exact path, %ld differences\n", gValeurs,
                gRapides, gEcarts);
    return gEcarts == 0 ? 0 : 1;
}
