#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#define CVK_MIXER_X86 1
#endif

namespace cvk {

namespace {

// Positions and steps are 32.32 fixed-point source frames; a step of one
// source frame per output frame:
constexpr uint64_t kUnitStep = uint64_t{1} << 32;
// The top bits of the 32-bit fraction pick a filter's phase, the rest how far
// the position lies towards the next one. A bus's filter has 128 phases and a
// voice's own 64: small tables stay in the processor's nearest caches, and
// with the straight line between neighbouring phases the images and aliases
// are where they were with 256 (BM_ResamplerFidelity).
constexpr int kBusPhaseBits = 7;
constexpr int kSoloPhaseBits = 6;
// Bank 0 serves the steps up to 1; bank k > 0 the steps in
// (kBankRatio^(k-1), kBankRatio^k], up to 100 kHz on an 8 kHz output.
constexpr double kBankRatio = 1.01;
constexpr uint32_t kChunkFrames = 512;
constexpr uint64_t kMaxGroupStep = uint64_t{8} << 32;
// The filters keep tones up to 0.85 of the lower Nyquist frequency (the
// source's, after the speed, or the output's) within 0.1 dB and take every
// image and alias from that Nyquist frequency on at least this far down: a
// bus is resampled once for all its voices and gets the longer filter.
constexpr double kPassEdge = 0.425;  // share of the lower rate
constexpr double kStopEdge = 0.5;
constexpr double kBusStop_dB = 82.0;
constexpr double kSoloStop_dB = 73.0;
// A filter reaches half its taps either side; the data's padding covers that.
constexpr int kMaxTaps = 256;
static_assert(kMaxTaps / 2 <= static_cast<int>(PcmData::kPadFrames),
              "the padding must cover the filter's reach");
// One chunk at the largest grouped step, plus the filter's reach both sides.
constexpr size_t kBusFrames = kChunkFrames * 8 + kMaxTaps + 16;
// The float copies a voice resampled alone is read from.
constexpr size_t kScratchFrames = 2048;
static_assert(kScratchFrames > 2 * kMaxTaps, "a piece holds more than the filter's reach");

// Modified Bessel function of the first kind, order 0 (power series).
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Amplitude factor of every attenuation from -10000 to 0 hundredths of a
// decibel, so the output thread looks a level up rather than computing it.
const std::array<float, 10001>& GainTable() {
    static const std::array<float, 10001> table = [] {
        std::array<float, 10001> t{};
        t[0] = 0.0f;  // -10000 and below are silence
        for (size_t i = 1; i < t.size(); ++i)
            t[i] = static_cast<float>(std::pow(10.0, (static_cast<double>(i) - 10000.0) / 2000.0));
        return t;
    }();
    return table;
}

// Amplitude factor of an attenuation in hundredths of a decibel; -10000 and
// below are silence.
float GainOf(int32_t attenuation_cB) {
    if (attenuation_cB <= Mixer::kSilence_cB) return 0.0f;
    if (attenuation_cB >= 0) return 1.0f;
    return GainTable()[static_cast<size_t>(attenuation_cB + 10000)];
}

// The two sides' factors of a volume and a pan: pan attenuates the other side
// only (right pan lowers the left channel).
void GainsOf(int32_t volume_cB, int32_t pan_cB, float& l, float& r) {
    l = GainOf(volume_cB - std::max(pan_cB, 0));
    r = GainOf(volume_cB + std::min(pan_cB, 0));
}

int BankIndex(uint64_t step) {
    if (step <= kUnitStep) return 0;
    const double s = static_cast<double>(step) / static_cast<double>(kUnitStep);
    const int k = static_cast<int>(std::ceil(std::log(s) / std::log(kBankRatio) - 1e-9));
    return std::clamp(k, 1, Mixer::kBankCount - 1);
}

// Row of the filter for the position's phase, and how far the position lies
// towards the next phase (0 ... 1): the coefficients used are
// row + between * (next row - row), a straight line between the two phases.
inline size_t RowOf(const FilterBank& bank, uint64_t pos) {
    return static_cast<size_t>((pos & 0xFFFFFFFFu) >> bank.phaseShift) *
           static_cast<size_t>(bank.taps);
}
inline float BetweenOf(const FilterBank& bank, uint64_t pos) {
    return static_cast<float>(pos & bank.betweenMask) * bank.betweenScale;
}

uint64_t NextGeneration() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Kaiser-windowed sinc for bank k, with `stop_dB` of stop-band attenuation.
std::unique_ptr<FilterBank> BuildBank(int k, double stop_dB, int phaseBits) {
    const int phases = 1 << phaseBits;
    auto bank = std::make_unique<FilterBank>();
    // The bank's lowest and highest steps: its pass band ends at 0.85 of the
    // output's Nyquist frequency at the lowest, its stop band starts at that
    // frequency at the highest (in cycles per source frame).
    const double lo = k == 0 ? 1.0 : std::pow(kBankRatio, k - 1);
    const double hi = k == 0 ? 1.0 : std::pow(kBankRatio, k);
    const double pass = kPassEdge / lo, stop = kStopEdge / hi;
    const double fc = (pass + stop) / 2;
    const double beta = 0.1102 * (stop_dB - 8.7);
    // Kaiser's estimate of the length for that attenuation and transition.
    const int need =
        static_cast<int>(std::ceil((stop_dB - 7.95) / (2.285 * 2.0 * M_PI * (stop - pass)))) + 1;
    const int taps = std::min(((need + 7) / 8) * 8, kMaxTaps);
    const int half = taps / 2;
    const double i0beta = BesselI0(beta);
    bank->taps = taps;
    bank->phaseShift = 32 - phaseBits;
    bank->betweenMask = (uint64_t{1} << bank->phaseShift) - 1;
    bank->betweenScale = 1.0f / static_cast<float>(uint64_t{1} << bank->phaseShift);
    // phases + 1 rows: the last is the first one frame later, so every
    // phase has a next one to interpolate towards.
    std::vector<double> rows(static_cast<size_t>(phases + 1) * taps);
    for (int p = 0; p <= phases; ++p) {
        const double frac = static_cast<double>(p) / phases;
        double* row = rows.data() + static_cast<size_t>(p) * taps;
        double sum = 0.0;
        for (int t = 0; t < taps; ++t) {
            // Tap t weighs source frame i - (half - 1) + t for an output at i + frac.
            const double x = (t - (half - 1)) - frac;
            const double arg = 2.0 * fc * x;
            const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
            const double r = x / half;
            const double w = r * r >= 1.0 ? 0.0 : BesselI0(beta * std::sqrt(1.0 - r * r)) / i0beta;
            row[t] = sinc * w;
            sum += sinc * w;
        }
        for (int t = 0; t < taps; ++t) row[t] /= sum;  // unity gain at DC
    }
    const size_t cells = static_cast<size_t>(phases) * taps;
    // Rows start on a cache line (taps is a multiple of 8: 32 bytes), so no
    // 8-wide load of a row spans two lines.
    const size_t n = cells + static_cast<size_t>(taps);
    bank->store.assign(n + 16, 0.0f);
    const auto addr = reinterpret_cast<uintptr_t>(bank->store.data());
    bank->coef = bank->store.data() + ((64 - addr % 64) % 64) / sizeof(float);
    for (size_t i = 0; i < n; ++i) bank->coef[i] = static_cast<float>(rows[i]);
    return bank;
}

// dst (interleaved stereo float) += src frames weighted by the two gains; a
// mono source feeds both sides.
void AddWeighted(float* dst, const int16_t* src, size_t frames, int channels, float gl, float gr) {
    size_t k = 0;
#if defined(CVK_MIXER_X86)
    const __m128 gains = _mm_setr_ps(gl, gr, gl, gr);
    if (channels == 1) {
        const __m128 vgl = _mm_set1_ps(gl), vgr = _mm_set1_ps(gr);
        for (; k + 8 <= frames; k += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
            const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
            const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
            float* d = dst + 2 * k;
            const __m128 l0 = _mm_mul_ps(lo, vgl), r0 = _mm_mul_ps(lo, vgr);
            const __m128 l1 = _mm_mul_ps(hi, vgl), r1 = _mm_mul_ps(hi, vgr);
            _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_unpacklo_ps(l0, r0)));
            _mm_storeu_ps(d + 4, _mm_add_ps(_mm_loadu_ps(d + 4), _mm_unpackhi_ps(l0, r0)));
            _mm_storeu_ps(d + 8, _mm_add_ps(_mm_loadu_ps(d + 8), _mm_unpacklo_ps(l1, r1)));
            _mm_storeu_ps(d + 12, _mm_add_ps(_mm_loadu_ps(d + 12), _mm_unpackhi_ps(l1, r1)));
        }
    } else {
        for (; k + 4 <= frames; k += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
            const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
            const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
            float* d = dst + 2 * k;
            _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_mul_ps(lo, gains)));
            _mm_storeu_ps(d + 4, _mm_add_ps(_mm_loadu_ps(d + 4), _mm_mul_ps(hi, gains)));
        }
    }
#endif
    if (channels == 1) {
        for (; k < frames; ++k) {
            const float x = src[k];
            dst[2 * k] += x * gl;
            dst[2 * k + 1] += x * gr;
        }
    } else {
        for (; k < frames; ++k) {
            dst[2 * k] += src[2 * k] * gl;
            dst[2 * k + 1] += src[2 * k + 1] * gr;
        }
    }
}

// A bus's two sides (`left`, `right`) += src frames weighted by the two
// gains; a mono source feeds both sides, a stereo one is split into its two.
void AddToBus(float* left, float* right, const int16_t* src, size_t frames, int channels, float gl,
              float gr) {
    size_t k = 0;
#if defined(CVK_MIXER_X86)
    const __m128 vgl = _mm_set1_ps(gl), vgr = _mm_set1_ps(gr);
    auto add = [](float* d, __m128 x, __m128 g) {
        _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_mul_ps(x, g)));
    };
    if (channels == 1) {
        for (; k + 8 <= frames; k += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
            const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
            const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
            add(left + k, lo, vgl);
            add(left + k + 4, hi, vgl);
            add(right + k, lo, vgr);
            add(right + k + 4, hi, vgr);
        }
    } else {
        for (; k + 4 <= frames; k += 4) {  // L R pairs: left in the low half of each 32 bits
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
            add(left + k, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16)), vgl);
            add(right + k, _mm_cvtepi32_ps(_mm_srai_epi32(x, 16)), vgr);
        }
    }
#endif
    const int last = channels - 1;
    for (; k < frames; ++k) {
        left[k] += src[channels * k] * gl;
        right[k] += src[channels * k + last] * gr;
    }
}

#if defined(CVK_MIXER_X86)
// The sum of the four lanes.
inline float HorizontalSum(__m128 v) {
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(v, _mm_shuffle_ps(v, v, 1)));
}
#endif

// Interpolated mixing of `n` output frames of one voice, from 32.32 source
// position `pos` advancing by `step`; returns the position reached. Output i
// at source position p = i + frac weighs source frames i - (taps/2 - 1) ...
// i + taps/2 with the bank's row for frac; the data's padding covers the ends.
// Each output is the sum a over the phase's row plus `between` times the
// sum b over the next phase's row less a.
uint64_t MixFilteredMono(const FilterBank& bank, const int16_t* base, uint64_t pos, uint64_t step,
                         float gl, float gr, float* acc, uint32_t n) {
    const int taps = bank.taps;
    const int64_t back = taps / 2 - 1;
    for (uint32_t k = 0; k < n; ++k, pos += step) {
        const int16_t* s = base + (static_cast<int64_t>(pos >> 32) - back);
        const size_t row = RowOf(bank, pos);
        const float* c = bank.coef + row;
        const float* d = c + taps;  // the next phase's row
        const float f = BetweenOf(bank, pos);
#if defined(CVK_MIXER_X86)
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
        __m128 b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();
        for (int t = 0; t < taps; t += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + t));
            const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
            const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
            a0 = _mm_add_ps(a0, _mm_mul_ps(lo, _mm_loadu_ps(c + t)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(hi, _mm_loadu_ps(c + t + 4)));
            b0 = _mm_add_ps(b0, _mm_mul_ps(lo, _mm_loadu_ps(d + t)));
            b1 = _mm_add_ps(b1, _mm_mul_ps(hi, _mm_loadu_ps(d + t + 4)));
        }
        const __m128 a = _mm_add_ps(a0, a1);
        const float y = HorizontalSum(
            _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(f), _mm_sub_ps(_mm_add_ps(b0, b1), a))));
#else
        float a = 0.0f, b = 0.0f;
        for (int t = 0; t < taps; ++t) {
            a += s[t] * c[t];
            b += s[t] * d[t];
        }
        const float y = a + f * (b - a);
#endif
        acc[2 * k] += y * gl;
        acc[2 * k + 1] += y * gr;
    }
    return pos;
}

uint64_t MixFilteredStereo(const FilterBank& bank, const int16_t* base, uint64_t pos, uint64_t step,
                           float gl, float gr, float* acc, uint32_t n) {
    const int taps = bank.taps;
    const int64_t back = taps / 2 - 1;
    for (uint32_t k = 0; k < n; ++k, pos += step) {
        const int16_t* s = base + (static_cast<int64_t>(pos >> 32) - back) * 2;
        const size_t row = RowOf(bank, pos);
        const float* c = bank.coef + row;
        const float* d = c + taps;  // the next phase's row
        const float f = BetweenOf(bank, pos);
#if defined(CVK_MIXER_X86)
        const __m128 vf = _mm_set1_ps(f);
        __m128 l = _mm_setzero_ps(), r = _mm_setzero_ps();
        for (int t = 0; t < taps; t += 4) {  // four frames: L R L R L R L R
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * t));
            const __m128 c0 = _mm_loadu_ps(c + t);
            const __m128 w = _mm_add_ps(c0, _mm_mul_ps(vf, _mm_sub_ps(_mm_loadu_ps(d + t), c0)));
            l = _mm_add_ps(
                l, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16)), w));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(x, 16)), w));
        }
        const float y[2] = {HorizontalSum(l), HorizontalSum(r)};
#else
        float y[2] = {0.0f, 0.0f};
        for (int t = 0; t < taps; ++t) {
            const float w = c[t] + f * (d[t] - c[t]);
            y[0] += s[2 * t] * w;
            y[1] += s[2 * t + 1] * w;
        }
#endif
        acc[2 * k] += y[0] * gl;
        acc[2 * k + 1] += y[1] * gr;
    }
    return pos;
}

// Resampling of a bus (its two sides apart, already weighted by each voice's
// gains) into the output; the same kind of filter as the voices'.
uint64_t ResampleBus(const FilterBank& bank, const float* left, const float* right, uint64_t pos,
                     uint64_t step, float* acc, uint32_t n) {
    const int taps = bank.taps;
    const int64_t back = taps / 2 - 1;
    for (uint32_t k = 0; k < n; ++k, pos += step) {
        const int64_t first = static_cast<int64_t>(pos >> 32) - back;
        const float* sl = left + first;
        const float* sr = right + first;
        const size_t row = RowOf(bank, pos);
        const float* c = bank.coef + row;
        const float* d = c + taps;  // the next phase's row
        const float f = BetweenOf(bank, pos);
#if defined(CVK_MIXER_X86)
        const __m128 vf = _mm_set1_ps(f);
        __m128 l = _mm_setzero_ps(), r = _mm_setzero_ps();
        for (int t = 0; t < taps; t += 4) {
            const __m128 c0 = _mm_loadu_ps(c + t);
            const __m128 w = _mm_add_ps(c0, _mm_mul_ps(vf, _mm_sub_ps(_mm_loadu_ps(d + t), c0)));
            l = _mm_add_ps(l, _mm_mul_ps(_mm_loadu_ps(sl + t), w));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(sr + t), w));
        }
        acc[2 * k] += HorizontalSum(l);
        acc[2 * k + 1] += HorizontalSum(r);
#else
        float l = 0.0f, r = 0.0f;
        for (int t = 0; t < taps; ++t) {
            const float w = c[t] + f * (d[t] - c[t]);
            l += sl[t] * w;
            r += sr[t] * w;
        }
        acc[2 * k] += l;
        acc[2 * k + 1] += r;
#endif
    }
    return pos;
}

// Saturates rather than wraps when many loud voices add up; rounds to the
// nearest, ties to even (lrint's rounding and the processor's default).
void SaturateTo16(const float* acc, int16_t* out, uint32_t count) {
    uint32_t k = 0;
#if defined(CVK_MIXER_X86)
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    for (; k + 8 <= count; k += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(acc + k), hi), lo);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(acc + k + 4), hi), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; k < count; ++k) {
        const float x = std::clamp(acc[k], -32768.0f, 32767.0f);
        out[k] = static_cast<int16_t>(std::lrint(x));
    }
}

// Mixing of `n` outputs of one voice that weighs only its frames from `from`
// on (and none past its end): the part of a voice that a bus it has left no
// longer plays. Plain loop; it runs for a few outputs at a time.
uint64_t MixTail(const FilterBank& bank, const PcmData& pcm, uint64_t pos, uint64_t step,
                 int64_t from, float gl, float gr, float* acc, uint32_t n) {
    const int taps = bank.taps;
    const int64_t back = taps / 2 - 1;
    const int ch = pcm.channels();
    const int16_t* data = pcm.data();
    const int64_t frames = pcm.frames();
    for (uint32_t k = 0; k < n; ++k, pos += step) {
        const int64_t first = static_cast<int64_t>(pos >> 32) - back;
        const size_t row = RowOf(bank, pos);
        const float* c = bank.coef + row;
        const float* d = c + taps;  // the next phase's row
        const float f = BetweenOf(bank, pos);
        float l = 0.0f, r = 0.0f;
        const int t0 = static_cast<int>(std::clamp<int64_t>(from - first, 0, taps));
        for (int t = t0; t < taps && first + t < frames; ++t) {
            const float w = c[t] + f * (d[t] - c[t]);
            l += data[(first + t) * ch] * w;
            r += data[(first + t) * ch + ch - 1] * w;
        }
        acc[2 * k] += l * gl;
        acc[2 * k + 1] += r * gr;
    }
    return pos;
}

#if defined(CVK_MIXER_X86)
// The same loops with 8-wide AVX2 multiply-adds, picked at run time on
// processors that have them.
#define CVK_AVX2 __attribute__((target("avx2,fma")))

// Eight products summed into the low 128 bits' four lanes.
CVK_AVX2 inline __m128 Fold(__m256 a) {
    return _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
}

// Partial sums (eight lanes) of the mono output at `pos` from float frames.
CVK_AVX2 inline __m256 MonoTerms(const FilterBank& bank, const float* src, uint64_t pos) {
    const int taps = bank.taps;
    const float* s = src + (static_cast<int64_t>(pos >> 32) - (taps / 2 - 1));
    const float* c = bank.coef + RowOf(bank, pos);
    const float* d = c + taps;  // the next phase's row
    // Two sets of sums (eight taps each of sixteen), so that each waits on
    // half as many multiply-adds before it.
    __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
    int t = 0;
    for (; t + 16 <= taps; t += 16) {
        const __m256 x0 = _mm256_loadu_ps(s + t), x1 = _mm256_loadu_ps(s + t + 8);
        a0 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(c + t), a0);
        b0 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(d + t), b0);
        a1 = _mm256_fmadd_ps(x1, _mm256_loadu_ps(c + t + 8), a1);
        b1 = _mm256_fmadd_ps(x1, _mm256_loadu_ps(d + t + 8), b1);
    }
    if (t < taps) {
        const __m256 x0 = _mm256_loadu_ps(s + t);
        a0 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(c + t), a0);
        b0 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(d + t), b0);
    }
    const __m256 a = _mm256_add_ps(a0, a1), b = _mm256_add_ps(b0, b1);
    return _mm256_fmadd_ps(_mm256_set1_ps(BetweenOf(bank, pos)), _mm256_sub_ps(b, a), a);
}

// Left and right sums (eight lanes each) of the bus output at `pos`.
CVK_AVX2 inline void BusTerms(const FilterBank& bank, const float* left, const float* right,
                              uint64_t pos, __m256& l, __m256& r) {
    const int taps = bank.taps;
    const int64_t first = static_cast<int64_t>(pos >> 32) - (taps / 2 - 1);
    const float* sl = left + first;
    const float* sr = right + first;
    const size_t row = RowOf(bank, pos);
    const float* c = bank.coef + row;
    const float* d = c + taps;  // the next phase's row
    const __m256 f = _mm256_set1_ps(BetweenOf(bank, pos));
    // Two sets of sums, as in MonoTerms.
    __m256 l0 = _mm256_setzero_ps(), r0 = _mm256_setzero_ps();
    __m256 l1 = _mm256_setzero_ps(), r1 = _mm256_setzero_ps();
    int t = 0;
    for (; t + 16 <= taps; t += 16) {
        const __m256 c0 = _mm256_loadu_ps(c + t), c1 = _mm256_loadu_ps(c + t + 8);
        const __m256 w0 = _mm256_fmadd_ps(f, _mm256_sub_ps(_mm256_loadu_ps(d + t), c0), c0);
        const __m256 w1 = _mm256_fmadd_ps(f, _mm256_sub_ps(_mm256_loadu_ps(d + t + 8), c1), c1);
        l0 = _mm256_fmadd_ps(_mm256_loadu_ps(sl + t), w0, l0);
        r0 = _mm256_fmadd_ps(_mm256_loadu_ps(sr + t), w0, r0);
        l1 = _mm256_fmadd_ps(_mm256_loadu_ps(sl + t + 8), w1, l1);
        r1 = _mm256_fmadd_ps(_mm256_loadu_ps(sr + t + 8), w1, r1);
    }
    if (t < taps) {
        const __m256 c0 = _mm256_loadu_ps(c + t);
        const __m256 w0 = _mm256_fmadd_ps(f, _mm256_sub_ps(_mm256_loadu_ps(d + t), c0), c0);
        l0 = _mm256_fmadd_ps(_mm256_loadu_ps(sl + t), w0, l0);
        r0 = _mm256_fmadd_ps(_mm256_loadu_ps(sr + t), w0, r0);
    }
    l = _mm256_add_ps(l0, l1);
    r = _mm256_add_ps(r0, r1);
}

// The eight-lane left and right sums of two outputs folded to L0 R0 L1 R1.
// One output alone (zeros for the second) gets the same sums in lanes 0 and
// 1, in the same order, as it would beside another.
CVK_AVX2 inline __m128 FoldPairs(__m256 l0, __m256 r0, __m256 l1, __m256 r1) {
    const __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(l0, r0), _mm256_hadd_ps(l1, r1));
    return _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
}

// acc[0], acc[1] += the low two lanes of y (times `gains` when given).
CVK_AVX2 inline void AddPair(float* acc, __m128 y) {
    const __m128 o = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(acc));
    _mm_storel_pi(reinterpret_cast<__m64*>(acc), _mm_add_ps(o, y));
}
CVK_AVX2 inline void AddPair(float* acc, __m128 y, __m128 gains) {
    const __m128 o = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(acc));
    _mm_storel_pi(reinterpret_cast<__m64*>(acc), _mm_fmadd_ps(y, gains, o));
}

// The reductions run over four (mono) or two (stereo) outputs at once, so the
// horizontal sums share their shuffles; a short tail goes one by one, each
// output summed in the same order as beside others.
CVK_AVX2 uint64_t MixMonoAvx2(const FilterBank& bank, const float* src, uint64_t pos, uint64_t step,
                              float gl, float gr, float* acc, uint32_t n) {
    const __m128 vgl = _mm_set1_ps(gl), vgr = _mm_set1_ps(gr);
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 b0 = Fold(MonoTerms(bank, src, pos));
        const __m128 b1 = Fold(MonoTerms(bank, src, pos + step));
        const __m128 b2 = Fold(MonoTerms(bank, src, pos + 2 * step));
        const __m128 b3 = Fold(MonoTerms(bank, src, pos + 3 * step));
        pos += 4 * step;
        const __m128 y = _mm_hadd_ps(_mm_hadd_ps(b0, b1), _mm_hadd_ps(b2, b3));  // y0 y1 y2 y3
        const __m128 l = _mm_mul_ps(y, vgl), r = _mm_mul_ps(y, vgr);
        float* out = acc + 2 * k;
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
    }
    const __m128 zero = _mm_setzero_ps();
    for (; k < n; ++k, pos += step) {
        const __m128 b = Fold(MonoTerms(bank, src, pos));
        const __m128 y = _mm_hadd_ps(_mm_hadd_ps(b, zero), zero);
        AddPair(acc + 2 * k, _mm_unpacklo_ps(_mm_mul_ps(y, vgl), _mm_mul_ps(y, vgr)));
    }
    return pos;
}

CVK_AVX2 uint64_t MixStereoAvx2(const FilterBank& bank, const float* left, const float* right,
                                uint64_t pos, uint64_t step, float gl, float gr, float* acc,
                                uint32_t n) {
    const __m128 gains = _mm_setr_ps(gl, gr, gl, gr);
    uint32_t k = 0;
    __m256 l0, r0, l1, r1;
    for (; k + 2 <= n; k += 2) {
        BusTerms(bank, left, right, pos, l0, r0);
        BusTerms(bank, left, right, pos + step, l1, r1);
        pos += 2 * step;
        float* out = acc + 2 * k;
        _mm_storeu_ps(out, _mm_fmadd_ps(FoldPairs(l0, r0, l1, r1), gains, _mm_loadu_ps(out)));
    }
    const __m256 zero = _mm256_setzero_ps();
    for (; k < n; ++k, pos += step) {
        BusTerms(bank, left, right, pos, l0, r0);
        AddPair(acc + 2 * k, FoldPairs(l0, r0, zero, zero), gains);
    }
    return pos;
}

// `frames` frames of 16-bit data as floats, a stereo frame's two sides apart.
CVK_AVX2 void ToFloatAvx2(const int16_t* src, size_t frames, int channels, float* left,
                          float* right) {
    size_t k = 0;
    if (channels == 1) {
        for (; k + 8 <= frames; k += 8)
            _mm256_storeu_ps(left + k, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(
                                           reinterpret_cast<const __m128i*>(src + k)))));
        for (; k < frames; ++k) left[k] = src[k];
    } else {
        for (; k + 8 <= frames; k += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k));
            _mm256_storeu_ps(left + k,
                             _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16)));
            _mm256_storeu_ps(right + k, _mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16)));
        }
        for (; k < frames; ++k) {
            left[k] = src[2 * k];
            right[k] = src[2 * k + 1];
        }
    }
}

// A voice resampled alone: a piece at a time, the frames its filter reads are
// turned into floats once (into `left` and `right`, kScratchFrames each),
// not once for every output that weighs them, and go through the float loops.
CVK_AVX2 uint64_t MixAloneAvx2(const FilterBank& bank, const PcmData& pcm, uint64_t pos,
                               uint64_t step, float gl, float gr, float* acc, uint32_t n,
                               float* left, float* right) {
    const int taps = bank.taps;
    const int ch = pcm.channels();
    // The outputs of a piece: their frames and the filter's reach fit the copies.
    const uint64_t span = static_cast<uint64_t>(kScratchFrames - taps - 2) << 32;
    const auto most = static_cast<uint32_t>(std::clamp<uint64_t>(span / step, 1, n));
    while (n > 0) {
        const uint32_t m = std::min(n, most);
        const int64_t first = static_cast<int64_t>(pos >> 32) - (taps / 2 - 1);
        const int64_t end = static_cast<int64_t>((pos + (m - 1) * step) >> 32) + taps / 2 + 1;
        ToFloatAvx2(pcm.data() + first * ch, static_cast<size_t>(end - first), ch, left, right);
        const uint64_t at = pos - (static_cast<uint64_t>(first) << 32);  // in the copies
        if (ch == 1)
            MixMonoAvx2(bank, left, at, step, gl, gr, acc, m);
        else
            MixStereoAvx2(bank, left, right, at, step, gl, gr, acc, m);
        pos += m * step;
        acc += 2 * m;
        n -= m;
    }
    return pos;
}

CVK_AVX2 uint64_t ResampleBusAvx2(const FilterBank& bank, const float* left, const float* right,
                                  uint64_t pos, uint64_t step, float* acc, uint32_t n) {
    uint32_t k = 0;
    __m256 l0, r0, l1, r1, l2, r2, l3, r3;
    for (; k + 4 <= n; k += 4) {
        BusTerms(bank, left, right, pos, l0, r0);
        BusTerms(bank, left, right, pos + step, l1, r1);
        BusTerms(bank, left, right, pos + 2 * step, l2, r2);
        BusTerms(bank, left, right, pos + 3 * step, l3, r3);
        pos += 4 * step;
        const __m256 y = _mm256_set_m128(FoldPairs(l2, r2, l3, r3), FoldPairs(l0, r0, l1, r1));
        float* out = acc + 2 * k;
        _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), y));
    }
    const __m256 zero = _mm256_setzero_ps();
    for (; k < n; ++k, pos += step) {
        BusTerms(bank, left, right, pos, l0, r0);
        AddPair(acc + 2 * k, FoldPairs(l0, r0, zero, zero));
    }
    return pos;
}

// AddToBus with 8-wide multiply-adds; the frames past the last eight take
// the same single-rounding multiply-add, so a frame's sum does not depend on
// where a piece of the mix began.
CVK_AVX2 void AddToBusAvx2(float* left, float* right, const int16_t* src, size_t frames,
                           int channels, float gl, float gr) {
    const __m256 vgl = _mm256_set1_ps(gl), vgr = _mm256_set1_ps(gr);
    auto add = [](float* d, __m256 x, __m256 g)
                   CVK_AVX2 { _mm256_storeu_ps(d, _mm256_fmadd_ps(x, g, _mm256_loadu_ps(d))); };
    size_t k = 0;
    if (channels == 1) {
        for (; k + 8 <= frames; k += 8) {
            const __m256 x = _mm256_cvtepi32_ps(
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k))));
            add(left + k, x, vgl);
            add(right + k, x, vgr);
        }
    } else {
        for (; k + 8 <= frames; k += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k));
            add(left + k, _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16)), vgl);
            add(right + k, _mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16)), vgr);
        }
    }
    const __m128 sgl = _mm_set_ss(gl), sgr = _mm_set_ss(gr);
    const int last = channels - 1;
    for (; k < frames; ++k) {
        const __m128 xl = _mm_set_ss(src[channels * k]), xr = _mm_set_ss(src[channels * k + last]);
        left[k] = _mm_cvtss_f32(_mm_fmadd_ss(xl, sgl, _mm_set_ss(left[k])));
        right[k] = _mm_cvtss_f32(_mm_fmadd_ss(xr, sgr, _mm_set_ss(right[k])));
    }
}
#undef CVK_AVX2
#endif

}  // namespace

PcmData::PcmData(uint32_t frames, uint16_t channels, uint32_t rate_hz)
    : storage_((static_cast<size_t>(frames) + 2 * kPadFrames) * channels, 0),
      frames_(frames),
      channels_(channels),
      rate_hz_(rate_hz) {}

PcmData::PcmData(SampleVector storage, uint32_t frames, uint16_t channels, uint32_t rate_hz)
    : storage_(std::move(storage)), frames_(frames), channels_(channels), rate_hz_(rate_hz) {}

std::shared_ptr<PcmData> PcmData::Adopt(SampleVector storage, uint32_t frames, uint16_t channels,
                                        uint32_t rate_hz) {
    if (channels < 1 || channels > 2 ||
        storage.size() != (static_cast<size_t>(frames) + 2 * kPadFrames) * channels)
        return nullptr;
    return std::shared_ptr<PcmData>(new PcmData(std::move(storage), frames, channels, rate_hz));
}

std::shared_ptr<const PcmData> PcmData::Slice(std::shared_ptr<const PcmData> whole, uint32_t first,
                                              uint32_t frames) {
    if (!whole || first > whole->frames() || frames > whole->frames() - first) return nullptr;
    auto slice = std::shared_ptr<PcmData>(
        new PcmData(SampleVector{}, frames, whole->channels(), whole->rate_hz()));
    // A slice of a slice is a slice of the same file.
    slice->first_ = first + (whole->whole_ ? whole->first_ : 0);
    slice->whole_ = whole->whole_ ? whole->whole_ : std::move(whole);
    return slice;
}

std::shared_ptr<PcmData> PcmData::Create(uint32_t frames, uint16_t channels, uint32_t rate_hz) {
    if (channels < 1 || channels > 2) channels = 1;
    return std::shared_ptr<PcmData>(new PcmData(frames, channels, rate_hz));
}

// Wanted state of one voice. The controlling thread writes every field under
// mutex_ and may read its own fields without it; the output thread reads and
// writes (pcmChanged, retired, dirty) only under mutex_.
struct Mixer::Control {
    std::shared_ptr<const PcmData> pcm;
    std::shared_ptr<const PcmData> retired;  // data the output thread let go of
    bool pcmChanged = false;
    bool dirty = false;
    bool retiredQueued = false;
    uint32_t gen = 0;  // bumped by every play and stop
    bool playing = false;
    CmdList cmds;          // plays and stops not yet taken by the output thread
    CmdList given;         // every play and stop as given (and moved), for nextWaiting
    bool restamp = false;  // the latest play's new frame, for the output thread
    uint32_t restampGen = 0;
    uint64_t restampAt = 0;
    RetuneList tunes;       // re-tunes not yet taken by the output thread
    int32_t volume_cB = 0;  // as last set, by setVolume or with a start
    int32_t pan_cB = 0;
    // setVolume / setPan given since the output thread last looked: the
    // level it applies at once, to the sound and to the waiting starts.
    bool volumeSet = false, panSet = false;
    int32_t setVolume_cB = 0, setPan_cB = 0;
    uint32_t rate_hz = 0;
    uint64_t step = kUnitStep;
    const FilterBank* bank = nullptr;
};

// Playing state of one voice, touched only by the output thread.
struct Mixer::Run {
    std::shared_ptr<const PcmData> hold;  // keeps the data alive while it plays
    const PcmData* pcm = nullptr;
    uint64_t pos = 0;  // 32.32 source frames
    uint64_t step = kUnitStep;
    int32_t volume_cB = 0, pan_cB = 0;
    float gainL = 1.0f, gainR = 1.0f;  // of volume_cB and pan_cB
    const FilterBank* bank = nullptr;
    uint32_t gen = 0;
    bool active = false;
    int group = -1;          // the bus it adds into, or -1 when mixed on its own
    int64_t anchor = 0;      // bus frame of the voice's frame 0
    int64_t mixedUntil = 0;  // bus frames before this one hold its samples
    // Taken off a bus while it sounds (re-tuned): the bus keeps the frames
    // before `handFrom` and its filter still reads them for `handoff` more
    // outputs, so for those the voice goes on at the bus's step and phase with
    // only its frames from `handFrom` on; the two halves add up to exactly
    // what the bus would have played. Then its own step applies.
    uint32_t handoff = 0;
    int64_t handFrom = 0;
    uint64_t handStep = kUnitStep;
    const FilterBank* handBank = nullptr;
    // A play or stop taken from the controlling thread that waits for its
    // output frame (or is due at once), and a re-tune that waits likewise.
    CmdList waiting;
    RetuneList tunes;
    bool listed = false;    // listed in waiting_
    bool sounding = false;  // listed in sounding_
};

// A bus at the source rate shared by every voice with the same step: each
// voice adds its weighted samples into it (a straight copy), and the bus is
// resampled to the output once. A voice joins a bus whose phase matches its
// own to 0.04 output frames (a bus it opens takes its phase exactly), so it
// starts on its output frame whatever the source rate. Output thread only.
struct Mixer::Group {
    uint64_t step = 0;  // 0 while unused
    const FilterBank* bank = nullptr;
    uint64_t pos = 0;         // 32.32 bus position of the next output frame, relative to `base`
    int64_t base = 0;         // bus frame held in left[0] and right[0]
    int64_t filledEnd = 0;    // frames before this one are in the buffers
    int64_t lastWritten = 0;  // one past the last frame a voice added to
    int voices = 0;
    // The two sides apart, so the resampler weighs both with one row as it
    // stands.
    std::vector<float> left, right;
    int64_t now() const { return base + static_cast<int64_t>(pos >> 32); }
    // Zeros bus frames [from, to).
    void clear(int64_t from, int64_t to) {
        std::fill(left.data() + (from - base), left.data() + (to - base), 0.0f);
        std::fill(right.data() + (from - base), right.data() + (to - base), 0.0f);
    }
};

struct Mixer::VoiceBlock {
    std::array<Control, kVoiceBlock> control;
    std::array<Run, kVoiceBlock> run;
    // Written by the output thread, read by the controlling one.
    mutable std::array<std::atomic<uint32_t>, kVoiceBlock> ended{};
};

Mixer::Mixer(uint32_t output_rate_hz, int voice_count)
    : output_rate_hz_(output_rate_hz == 0 ? 48000 : output_rate_hz),
      voiceCount_(std::max(voice_count, 0)),
      generation_(NextGeneration()),
      blocks_(static_cast<size_t>((voiceCount_ + kVoiceBlock - 1) / kVoiceBlock)),
      mixBuffer_(kChunkFrames * 2),
      scratch_(kScratchFrames * 2),
      groups_(kGroupCount) {
    for (Group& g : groups_) {
        g.left.assign(kBusFrames, 0.0f);
        g.right.assign(kBusFrames, 0.0f);
    }
    // The lists never hold a voice twice, so they never grow past this: the
    // output thread never allocates. (Pages of a reservation not written to
    // cost no memory.)
    dirtyList_.reserve(static_cast<size_t>(voiceCount_));
    retiredList_.reserve(static_cast<size_t>(voiceCount_));
    waiting_.reserve(static_cast<size_t>(voiceCount_));
    sounding_.reserve(static_cast<size_t>(voiceCount_));
#if defined(CVK_MIXER_X86)
    useAvx2_ = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    GainTable();  // built here, never first on the output thread
    unitBank_ = bankFor(kUnitStep);
}

Mixer::~Mixer() = default;

void Mixer::useWideLoops(bool on) {
#if defined(CVK_MIXER_X86)
    useAvx2_ = on && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    (void)on;
#endif
}

int32_t Mixer::volume(int voice) const {
    return control(voice).volume_cB;
}
int32_t Mixer::pan(int voice) const {
    return control(voice).pan_cB;
}
uint32_t Mixer::frequency(int voice) const {
    return control(voice).rate_hz;
}

int Mixer::acquireVoice() {
    if (!freeVoices_.empty()) {
        const int v = freeVoices_.back();
        freeVoices_.pop_back();
        return v;
    }
    if (nextVoice_ >= voiceCount()) return -1;
    std::unique_ptr<VoiceBlock>& block = blocks_[static_cast<size_t>(nextVoice_ / kVoiceBlock)];
    if (!block) {
        try {
            block = std::make_unique<VoiceBlock>();
        } catch (const std::bad_alloc&) {
            return -1;
        }
        for (Control& c : block->control) c.bank = unitBank_;
        for (Run& r : block->run) r.bank = unitBank_;
    }
    return nextVoice_++;
}

void Mixer::releaseVoice(int voice) {
    if (voice < 0 || voice >= nextVoice_) return;
    setBuffer(voice, nullptr);
    freeVoices_.push_back(voice);
}

Mixer::Control& Mixer::control(int voice) {
    if (voice < 0 || voice >= nextVoice_) throw std::out_of_range("no such voice");
    return blocks_[static_cast<size_t>(voice / kVoiceBlock)]->control[voice % kVoiceBlock];
}
const Mixer::Control& Mixer::control(int voice) const {
    if (voice < 0 || voice >= nextVoice_) throw std::out_of_range("no such voice");
    return blocks_[static_cast<size_t>(voice / kVoiceBlock)]->control[voice % kVoiceBlock];
}
Mixer::Run& Mixer::run(int voice) {
    return blocks_[static_cast<size_t>(voice / kVoiceBlock)]->run[voice % kVoiceBlock];
}
std::atomic<uint32_t>& Mixer::ended(int voice) const {
    return blocks_[static_cast<size_t>(voice / kVoiceBlock)]->ended[voice % kVoiceBlock];
}

const FilterBank* Mixer::bankFor(uint64_t step) {
    const auto k = static_cast<size_t>(BankIndex(step));
    if (!banks_[k]) {
        busBanks_[k] = BuildBank(static_cast<int>(k), kBusStop_dB, kBusPhaseBits);
        banks_[k] = BuildBank(static_cast<int>(k), kSoloStop_dB, kSoloPhaseBits);
        banks_[k]->bus = busBanks_[k].get();
    }
    return banks_[k].get();
}

void Mixer::markDirty(int voice) {
    Control& c = control(voice);
    if (!c.dirty) {
        c.dirty = true;
        dirtyList_.push_back(voice);
    }
}

void Mixer::setBuffer(int voice, std::shared_ptr<const PcmData> pcm) {
    Control& c = control(voice);
    const uint32_t rate = pcm ? std::clamp(pcm->rate_hz(), kMinFrequency_hz, kMaxFrequency_hz) : 0;
    const uint64_t step = pcm ? (static_cast<uint64_t>(rate) << 32) / output_rate_hz_ : kUnitStep;
    const FilterBank* bank = bankFor(step);
    std::shared_ptr<const PcmData> dropOld, dropRetired;  // freed after the lock is released
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropRetired = std::move(c.retired);
        dropOld = std::move(c.pcm);
        c.pcm = std::move(pcm);
        c.pcmChanged = true;
        ++c.gen;
        c.playing = false;
        c.cmds.n = 0;
        c.given.n = 0;
        c.restamp = false;
        c.rate_hz = rate;
        c.step = step;
        c.bank = bank;
        c.tunes.n = 0;
        c.tunes.add(Retune{step, bank, 0});  // the data's own rate, at once
        markDirty(voice);
    }
}

void Mixer::RetuneList::add(const Retune& t) {
    while (n > 0 && tune[static_cast<size_t>(n - 1)].at >= t.at) --n;
    if (n == kMaxWaiting) {
        std::move(tune.begin() + 1, tune.end(), tune.begin());
        --n;
    }
    tune[static_cast<size_t>(n++)] = t;
}

void Mixer::CmdList::add(const Cmd& c) {
    while (n > 0 && cmd[static_cast<size_t>(n - 1)].at >= c.at) --n;
    if (n == kMaxWaiting) {
        std::move(cmd.begin() + 1, cmd.end(), cmd.begin());
        --n;
    }
    cmd[static_cast<size_t>(n++)] = c;
}

void Mixer::CmdList::shiftUpTo(uint32_t gen, uint64_t at) {
    // Frame order is command order here (add drops what a new command
    // precedes), so the latest of them is `gen` and a uniform shift keeps
    // the order.
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (cmd[static_cast<size_t>(i)].gen == gen) last = i;
    if (last < 0) return;
    const int64_t shift =
        static_cast<int64_t>(at) - static_cast<int64_t>(cmd[static_cast<size_t>(last)].at);
    for (int i = 0; i <= last; ++i) {
        Cmd& c = cmd[static_cast<size_t>(i)];
        const int64_t moved = static_cast<int64_t>(c.at) + shift;
        c.at = moved < 0 ? 0 : static_cast<uint64_t>(moved);
    }
}

void Mixer::playCmd(int voice, uint32_t start_frame, uint64_t at, bool levels, int32_t volume_cB,
                    int32_t pan_cB) {
    Control& c = control(voice);
    std::lock_guard<std::mutex> lock(mutex_);
    ++c.gen;
    c.playing = c.pcm && start_frame < c.pcm->frames();
    if (levels) {
        c.volume_cB = volume_cB;
        c.pan_cB = pan_cB;
    }
    const Cmd cmd{c.gen, c.playing, levels, start_frame, at, volume_cB, pan_cB};
    c.cmds.add(cmd);
    c.given.add(cmd);
    markDirty(voice);
}

void Mixer::playAt(int voice, uint32_t start_frame, uint64_t at) {
    playCmd(voice, start_frame, at, false, 0, 0);
}

void Mixer::playAt(int voice, uint32_t start_frame, uint64_t at, int32_t volume_cB,
                   int32_t pan_cB) {
    playCmd(voice, start_frame, at, true, std::clamp<int32_t>(volume_cB, kSilence_cB, 0),
            std::clamp<int32_t>(pan_cB, -10000, 10000));
}

void Mixer::stopAt(int voice, uint64_t at) {
    Control& c = control(voice);
    std::lock_guard<std::mutex> lock(mutex_);
    ++c.gen;
    c.playing = false;
    c.cmds.add(Cmd{c.gen, false, false, 0, at, 0, 0});
    c.given.add(Cmd{c.gen, false, false, 0, at, 0, 0});
    markDirty(voice);
}

void Mixer::restamp(int voice, uint64_t at) {
    Control& c = control(voice);
    std::lock_guard<std::mutex> lock(mutex_);
    // The output thread moves the commands: some of them may already be
    // there, and all of them move by the latest start's shift.
    c.restamp = true;
    c.restampGen = c.gen;
    c.restampAt = at;
    c.given.shiftUpTo(c.gen, at);
    markDirty(voice);
}

bool Mixer::nextWaiting(int voice, uint64_t from, uint64_t& at) const {
    const Control& c = control(voice);
    for (int i = 0; i < c.given.n; ++i)
        if (c.given.cmd[static_cast<size_t>(i)].at >= from) {
            at = c.given.cmd[static_cast<size_t>(i)].at;
            return true;
        }
    return false;
}

bool Mixer::isPlaying(int voice) const {
    const Control& c = control(voice);
    return c.playing && ended(voice).load(std::memory_order_acquire) != c.gen;
}

void Mixer::setVolume(int voice, int32_t attenuation_cB) {
    Control& c = control(voice);
    attenuation_cB = std::clamp<int32_t>(attenuation_cB, kSilence_cB, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    c.volume_cB = attenuation_cB;
    c.volumeSet = true;
    c.setVolume_cB = attenuation_cB;
    for (int i = 0; i < c.cmds.n; ++i)
        c.cmds.cmd[static_cast<size_t>(i)].volume_cB = attenuation_cB;
    markDirty(voice);
}

void Mixer::setPan(int voice, int32_t pan_cB) {
    Control& c = control(voice);
    pan_cB = std::clamp<int32_t>(pan_cB, -10000, 10000);
    std::lock_guard<std::mutex> lock(mutex_);
    c.pan_cB = pan_cB;
    c.panSet = true;
    c.setPan_cB = pan_cB;
    for (int i = 0; i < c.cmds.n; ++i) c.cmds.cmd[static_cast<size_t>(i)].pan_cB = pan_cB;
    markDirty(voice);
}

void Mixer::setFrequencyAt(int voice, uint32_t rate_hz, uint64_t at) {
    Control& c = control(voice);
    rate_hz = std::clamp(rate_hz, kMinFrequency_hz, kMaxFrequency_hz);
    const uint64_t step = (static_cast<uint64_t>(rate_hz) << 32) / output_rate_hz_;
    const FilterBank* bank = bankFor(step);
    std::lock_guard<std::mutex> lock(mutex_);
    c.rate_hz = rate_hz;
    c.step = step;
    c.bank = bank;
    c.tunes.add(Retune{step, bank, at});
    markDirty(voice);
}

void Mixer::collectRetired() {
    std::vector<std::shared_ptr<const PcmData>> drop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (retiredList_.empty()) return;
        drop.reserve(retiredList_.size());
        for (int32_t v : retiredList_) {
            Control& c = control(v);
            if (c.retired) drop.push_back(std::move(c.retired));
            c.retiredQueued = false;
        }
        retiredList_.clear();
    }
    // `drop` frees the data here, outside the lock.
}

void Mixer::enqueue(Run& r, int voice) {
    if (!r.listed) {
        r.listed = true;
        waiting_.push_back(voice);
    }
}

void Mixer::takeChanges() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the controlling thread is writing: take them next time
    CutFrames cut = NoCuts();
    for (int32_t v : dirtyList_) {
        // Not control(): its check reads the controlling thread's count.
        Control& c = blocks_[static_cast<size_t>(v / kVoiceBlock)]->control[v % kVoiceBlock];
        Run& r = run(v);
        if (c.pcmChanged) {
            // New data cuts what the voice plays at once and drops what
            // waits; a play given after the data still waits for its frame.
            r.active = false;
            r.handoff = 0;
            r.waiting.n = 0;
            r.tunes.n = 0;
            placeVoice(r, true, cut);
            // c.retired is empty here: the controlling thread empties it
            // whenever it changes the data. The old data goes back to it to
            // be freed, never freed on this thread.
            c.retired = std::move(r.hold);
            if (c.retired && !c.retiredQueued) {
                c.retiredQueued = true;
                retiredList_.push_back(v);
            }
            r.hold = c.pcm;
            r.pcm = r.hold.get();
            c.pcmChanged = false;
        }
        if (c.volumeSet || c.panSet) {
            // At once: the sound playing and every start already waiting (the
            // commands still in c.cmds took the level when it was set).
            if (c.volumeSet) r.volume_cB = c.setVolume_cB;
            if (c.panSet) r.pan_cB = c.setPan_cB;
            for (int i = 0; i < r.waiting.n; ++i) {
                Cmd& w = r.waiting.cmd[static_cast<size_t>(i)];
                if (c.volumeSet) w.volume_cB = c.setVolume_cB;
                if (c.panSet) w.pan_cB = c.setPan_cB;
            }
            GainsOf(r.volume_cB, r.pan_cB, r.gainL, r.gainR);
            c.volumeSet = c.panSet = false;
        }
        // New plays and stops wait for their frames (applyDue).
        for (int i = 0; i < c.cmds.n; ++i) r.waiting.add(c.cmds.cmd[static_cast<size_t>(i)]);
        c.cmds.n = 0;
        if (c.restamp) {
            r.waiting.shiftUpTo(c.restampGen, c.restampAt);
            c.restamp = false;
        }
        if (r.waiting.n > 0) enqueue(r, v);
        if (c.tunes.n > 0) {
            for (int i = 0; i < c.tunes.n; ++i) r.tunes.add(c.tunes.tune[static_cast<size_t>(i)]);
            c.tunes.n = 0;
            enqueue(r, v);
        }
        c.dirty = false;
    }
    dirtyList_.clear();
    lock.unlock();
    refillAhead(cut);
}

void Mixer::applyTransport(Run& r, int voice, const Cmd& c, uint64_t now, CutFrames& cut) {
    r.gen = c.gen;
    r.active = c.play && r.pcm;
    if (c.levels) {
        // The start's own levels: the sound it cuts kept the old ones.
        r.volume_cB = c.volume_cB;
        r.pan_cB = c.pan_cB;
        GainsOf(r.volume_cB, r.pan_cB, r.gainL, r.gainR);
    }
    uint64_t pos = static_cast<uint64_t>(c.start) << 32;
    // Late (a stamp already past when it was taken): start that far into the
    // sound, as if it had started on its frame.
    const uint64_t end = static_cast<uint64_t>(r.active ? r.pcm->frames() : 0) << 32;
    if (r.active && c.at != 0 && now > c.at && pos < end) {
        const uint64_t late = now - c.at;
        const uint64_t step = std::max<uint64_t>(r.step, 1);
        pos = late > (end - pos) / step ? end : pos + late * step;
    }
    if (r.active && pos >= end) r.active = false;
    if (r.active && !r.sounding) {
        r.sounding = true;
        sounding_.insert(std::lower_bound(sounding_.begin(), sounding_.end(), voice), voice);
    }
    r.pos = pos;
    r.handoff = 0;
    if (!r.active) ended(voice).store(r.gen, std::memory_order_release);
    placeVoice(r, true, cut);
}

void Mixer::applyStep(Run& r, uint64_t now, CutFrames& cut) {
    // Of the re-tunes due by now only the latest matters.
    RetuneList& t = r.tunes;
    int done = 0;
    while (done < t.n && t.tune[static_cast<size_t>(done)].at <= now) ++done;
    if (done == 0) return;
    const Retune latest = t.tune[static_cast<size_t>(done - 1)];
    std::move(t.tune.begin() + done, t.tune.begin() + t.n, t.tune.begin());
    t.n -= done;
    if (latest.step == r.step && latest.bank == r.bank) return;
    r.step = latest.step;
    r.bank = latest.bank;
    placeVoice(r, false, cut);
}

uint64_t Mixer::applyDue(uint64_t now) {
    uint64_t next = UINT64_MAX;
    if (waiting_.empty()) return next;
    CutFrames cut = NoCuts();
    size_t keep = 0;
    for (size_t i = 0; i < waiting_.size(); ++i) {
        const int32_t v = waiting_[i];
        Run& r = run(v);
        // A re-tune and a start due on the same frame: the start takes the new step.
        applyStep(r, now, cut);
        CmdList& w = r.waiting;
        int done = 0;
        while (done < w.n && w.cmd[static_cast<size_t>(done)].at <= now)
            applyTransport(r, v, w.cmd[static_cast<size_t>(done++)], now, cut);
        if (done > 0) {
            std::move(w.cmd.begin() + done, w.cmd.begin() + w.n, w.cmd.begin());
            w.n -= done;
        }
        if (r.tunes.n > 0) next = std::min(next, r.tunes.tune[0].at);
        if (w.n > 0) next = std::min(next, w.cmd[0].at);
        if (w.n > 0 || r.tunes.n > 0)
            waiting_[keep++] = v;
        else
            r.listed = false;
    }
    waiting_.resize(keep);
    refillAhead(cut);
    return next;
}

void Mixer::leaveGroup(Run& r) {
    if (r.group >= 0) {
        --groups_[static_cast<size_t>(r.group)].voices;
        r.group = -1;
    }
}

// Every frame from each cut bus's cut frame on (its present, or where a
// restart in the same bus begins) that a voice added is taken out again and
// the voices still in the bus add theirs anew: a voice that left (restarted,
// stopped, re-tuned) leaves nothing ahead of what was played, so it is never
// heard twice.
void Mixer::refillAhead(const CutFrames& cut) {
    bool any = false;
    for (int g = 0; g < kGroupCount; ++g) {
        Group& G = groups_[static_cast<size_t>(g)];
        const int64_t at = cut[static_cast<size_t>(g)];
        if (at == INT64_MAX || G.step == 0) continue;
        any = true;
        if (G.filledEnd > at) G.clear(at, G.filledEnd);
        G.filledEnd = std::min(G.filledEnd, at);
    }
    if (!any) return;
    // Only a sounding voice is in a bus.
    for (int32_t v : sounding_) {
        Run& r = run(v);
        if (r.group >= 0 && cut[static_cast<size_t>(r.group)] != INT64_MAX)
            r.mixedUntil = std::min(r.mixedUntil, cut[static_cast<size_t>(r.group)]);
    }
}

namespace {

// How far (in 32.32 source frames) a voice at position `pos` would lie from
// its place in a bus whose next output is at `busPos`: the voice's frame 0
// goes on a whole bus frame, so what is left is the difference of the two
// fractions, taken to -1/2 ... 1/2.
int64_t PhaseGap(uint64_t busPos, uint64_t pos) {
    const int64_t d =
        static_cast<int64_t>(busPos & 0xFFFFFFFFu) - static_cast<int64_t>(pos & 0xFFFFFFFFu);
    constexpr int64_t kHalf = int64_t{1} << 31;
    if (d >= kHalf) return d - (int64_t{1} << 32);
    if (d < -kHalf) return d + (int64_t{1} << 32);
    return d;
}

// The largest gap a voice may take in a bus: 0.04 output frames, in 32.32
// source frames at `step`.
uint64_t PhaseTolerance(uint64_t step) {
    return step / 25;
}

}  // namespace

int Mixer::groupFor(uint64_t step, const FilterBank* bank, uint64_t pos) {
    // The bus of the voice's step whose phase lies nearest the voice's own,
    // within the tolerance; else a free one, set to the voice's phase.
    int best = -1, free = -1;
    uint64_t bestGap = PhaseTolerance(step) + 1;
    for (int g = 0; g < kGroupCount; ++g) {
        const Group& G = groups_[static_cast<size_t>(g)];
        if (G.step == step) {
            const int64_t d = PhaseGap(G.pos, pos);
            const uint64_t gap = static_cast<uint64_t>(d < 0 ? -d : d);
            if (gap < bestGap) {
                bestGap = gap;
                best = g;
            }
        }
        if (free < 0 && G.step == 0) free = g;
    }
    if (best >= 0) return best;
    if (free >= 0) {
        Group& G = groups_[static_cast<size_t>(free)];
        const int half = bank->bus->taps / 2;
        G.step = step;
        G.bank = bank->bus;
        G.base = 0;
        G.pos = (static_cast<uint64_t>(half) << 32) | (pos & 0xFFFFFFFFu);
        G.filledEnd = 1;  // the first frame the filter will reach
        G.lastWritten = 0;
        G.voices = 0;
    }
    return free;
}

void Mixer::placeVoice(Run& r, bool restart, CutFrames& cut) {
    int old = -1;
    int64_t oldCut = INT64_MAX;
    if (r.group >= 0) {
        Group& G = groups_[static_cast<size_t>(r.group)];
        if (!restart && r.active && G.step == r.step) return;  // keeps its place in the bus
        old = r.group;
        oldCut = cut[static_cast<size_t>(old)];
        cut[static_cast<size_t>(old)] = std::min(oldCut, G.now());
        if (!restart && r.active) {
            // Re-tuned while it sounds: it goes on by itself from the exact
            // position of the bus's next output (see Run::handoff).
            const int64_t from = G.now() - r.anchor;
            r.pos = (static_cast<uint64_t>(from) << 32) | (G.pos & 0xFFFFFFFFu);
            r.handFrom = from;
            r.handStep = G.step;
            r.handBank = G.bank;
            // The bus's filter reads frames before `from` until it has moved
            // taps/2 - 1 frames on.
            const uint64_t reach = static_cast<uint64_t>(G.bank->taps / 2 - 1) << 32;
            r.handoff = static_cast<uint32_t>((reach + G.step - 1) / G.step);
            leaveGroup(r);
            return;
        }
        leaveGroup(r);
    }
    // A voice keeps to itself once it has left a bus while sounding: only a
    // restart puts it (back) into one.
    if (!restart || !r.active) return;
    if (r.step == kUnitStep || r.step > kMaxGroupStep) return;  // a straight copy, or too fast
    const int g = groupFor(r.step, r.bank, r.pos);
    if (g < 0) return;  // no bus near its phase and none free: mixed on its own from r.pos
    r.group = g;
    Group& G = groups_[static_cast<size_t>(g)];
    ++G.voices;
    // Its position r.pos on the bus's next output, as near as a whole bus
    // frame puts it (within the tolerance; exactly in a bus it opened).
    const int64_t gap = PhaseGap(G.pos, r.pos);
    const int64_t carry = (static_cast<int64_t>(r.pos & 0xFFFFFFFFu) + gap) >> 32;  // -1, 0 or 1
    r.anchor = G.now() - static_cast<int64_t>(r.pos >> 32) - carry;
    // The filter still reads taps/2 - 1 frames before the present: a sound
    // started part-way adds its own frames before the start point there, so
    // its start is as clean as its middle (from frame 0 that is silence).
    r.mixedUntil = std::max(G.now() - (G.bank->taps / 2 - 1), r.anchor);
    // Restarted in the bus it played in: the sound it cuts keeps its frames
    // up to where the new one begins, so a restart on the sound's own frame
    // grid meets the old sound without a gap or an overlap.
    if (g == old)
        cut[static_cast<size_t>(g)] =
            std::min(oldCut, std::max(G.now(), r.anchor + static_cast<int64_t>(r.pos >> 32)));
}

void Mixer::mixIntoGroup(Run& r, int voice, Group& G, int64_t need, int64_t after) {
    const PcmData& pcm = *r.pcm;
    const int64_t endFrame = r.anchor + static_cast<int64_t>(pcm.frames());
    const int64_t from = r.mixedUntil, to = std::min(need, endFrame);
    if (from < to && (r.gainL != 0.0f || r.gainR != 0.0f)) {
        const int ch = pcm.channels();
        const size_t at = static_cast<size_t>(from - G.base);
        const int16_t* src = pcm.data() + (from - r.anchor) * ch;
        const auto frames = static_cast<size_t>(to - from);
#if defined(CVK_MIXER_X86)
        if (useAvx2_)
            AddToBusAvx2(G.left.data() + at, G.right.data() + at, src, frames, ch, r.gainL,
                         r.gainR);
        else
#endif
            AddToBus(G.left.data() + at, G.right.data() + at, src, frames, ch, r.gainL, r.gainR);
        G.lastWritten = std::max(G.lastWritten, to);
    }
    r.mixedUntil = std::max(from, need);
    if (after >= endFrame) {  // its last frame is played in this chunk: the voice has ended
        r.active = false;
        ended(voice).store(r.gen, std::memory_order_release);
        leaveGroup(r);
    }
}

void Mixer::mixVoice(Run& run, int voice, float* acc, uint32_t frames) {
    const PcmData& pcm = *run.pcm;
    const float gl = run.gainL, gr = run.gainR;
    if (run.handoff > 0) {
        const uint32_t m = std::min(frames, run.handoff);
        run.pos = MixTail(*run.handBank, pcm, run.pos, run.handStep, run.handFrom, gl, gr, acc, m);
        run.handoff -= m;
        acc += 2 * m;
        frames -= m;
    }
    const uint64_t end = static_cast<uint64_t>(pcm.frames()) << 32;
    uint32_t n = frames;
    bool ends = false;
    if (run.pos >= end) {
        n = 0;
        ends = true;
    } else {
        const uint64_t outputsLeft = (end - run.pos + run.step - 1) / run.step;
        if (outputsLeft <= n) {
            n = static_cast<uint32_t>(outputsLeft);
            ends = true;
        }
    }
    const int16_t* base = pcm.data();
    uint64_t pos = run.pos;
    const uint64_t step = run.step;
    if (gl == 0.0f && gr == 0.0f) {
        pos += step * n;  // silent, but keeps time
    } else if (step == kUnitStep && (pos & 0xFFFFFFFFu) == 0) {
        // Same rate as the output and on a whole frame: samples pass unchanged.
        AddWeighted(acc, base + (pos >> 32) * pcm.channels(), n, pcm.channels(), gl, gr);
        pos += step * n;
    } else {
        const bool mono = pcm.channels() == 1;
#if defined(CVK_MIXER_X86)
        if (useAvx2_)
            pos = MixAloneAvx2(*run.bank, pcm, pos, step, gl, gr, acc, n, scratch_.data(),
                               scratch_.data() + kScratchFrames);
        else
#endif
            pos = mono ? MixFilteredMono(*run.bank, base, pos, step, gl, gr, acc, n)
                       : MixFilteredStereo(*run.bank, base, pos, step, gl, gr, acc, n);
    }
    run.pos = pos;
    if (ends) {
        run.active = false;
        run.handoff = 0;
        ended(voice).store(run.gen, std::memory_order_release);
    }
}

void Mixer::render(int16_t* out, uint32_t frames) {
    // Changes are taken at the start of the block; each waits for its own
    // frame, and the block is mixed in chunks that end where the next one is
    // due.
    takeChanges();
    std::array<int64_t, kGroupCount> need{}, after{};
    while (frames > 0) {
        const uint64_t next = applyDue(clock_);
        uint32_t n = std::min(frames, kChunkFrames);
        if (next - clock_ < n) n = static_cast<uint32_t>(next - clock_);
        float* acc = mixBuffer_.data();
        std::fill(acc, acc + 2 * n, 0.0f);
        // Each bus keeps the frames its filter still reaches and clears room
        // for the frames this chunk needs.
        for (int g = 0; g < kGroupCount; ++g) {
            Group& G = groups_[static_cast<size_t>(g)];
            if (G.step == 0) continue;
            const int64_t half = G.bank->taps / 2;
            const int64_t first = G.now() - (half - 1);
            const int64_t keep = std::max<int64_t>(G.filledEnd - first, 0);
            if (first > G.base && keep > 0) {
                const size_t shift = static_cast<size_t>(first - G.base);
                std::memmove(G.left.data(), G.left.data() + shift,
                             static_cast<size_t>(keep) * sizeof(float));
                std::memmove(G.right.data(), G.right.data() + shift,
                             static_cast<size_t>(keep) * sizeof(float));
            }
            G.pos -= static_cast<uint64_t>(first - G.base) << 32;
            G.base = first;
            G.filledEnd = std::max(G.filledEnd, first);
            need[static_cast<size_t>(g)] =
                G.base + static_cast<int64_t>((G.pos + (n - 1) * G.step) >> 32) + half + 1;
            after[static_cast<size_t>(g)] =
                G.base + static_cast<int64_t>((G.pos + n * G.step) >> 32);
            if (need[static_cast<size_t>(g)] > G.filledEnd)
                G.clear(G.filledEnd, need[static_cast<size_t>(g)]);
        }
        size_t keep = 0;
        for (const int32_t v : sounding_) {
            Run& r = run(v);
            if (r.active) {
                if (r.group >= 0)
                    mixIntoGroup(r, v, groups_[static_cast<size_t>(r.group)],
                                 need[static_cast<size_t>(r.group)],
                                 after[static_cast<size_t>(r.group)]);
                else
                    mixVoice(r, v, acc, n);
            }
            // Those that ended (here or since the last chunk) leave the list.
            if (r.active)
                sounding_[keep++] = v;
            else
                r.sounding = false;
        }
        sounding_.resize(keep);
        for (int g = 0; g < kGroupCount; ++g) {
            Group& G = groups_[static_cast<size_t>(g)];
            if (G.step == 0) continue;
#if defined(CVK_MIXER_X86)
            if (useAvx2_)
                G.pos =
                    ResampleBusAvx2(*G.bank, G.left.data(), G.right.data(), G.pos, G.step, acc, n);
            else
#endif
                G.pos = ResampleBus(*G.bank, G.left.data(), G.right.data(), G.pos, G.step, acc, n);
            G.filledEnd = std::max(G.filledEnd, need[static_cast<size_t>(g)]);
            // Free once no voice uses it and the filter has passed its last sample.
            if (G.voices == 0 && G.now() - (G.bank->taps / 2 - 1) > G.lastWritten) G.step = 0;
        }
        SaturateTo16(acc, out, 2 * n);
        out += 2 * n;
        frames -= n;
        clock_ += n;
    }
    played_.store(clock_, std::memory_order_release);
}

}  // namespace cvk
