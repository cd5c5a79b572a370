// Writes the named alert sounds as 16-bit mono WAV files:  tellwick_soundgen OUTDIR
// Each is synthesised from a few partials with an envelope, so the project ships
// sounds of its own under the names the settings offer (SoundNames.h).
#include "SoundNames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTau = 2 * std::numbers::pi;

// `sample` is a plain function pointer, so the table can be constexpr and checked while compiling.
// A recipe keeps no state between samples.
struct Sound {
    std::string_view name;
    double seconds;
    double (*sample)(double); // t in seconds -> -1..1
};

// Rises in a straight line from 0 to 1 over `attack` seconds, multiplied by an exponential fall
// that runs from t = 0 on. At t = `decay` the fall alone has reached about 0.37.
double env(double t, double attack, double decay)
{
    return (t < attack ? t / attack : 1.0) * std::exp(-t / decay);
}

double tone(double t, double f)
{
    return std::sin(kTau * f * t);
}

// A deterministic noise source.
double noise(double t)
{
    // Hashes the sample index, so the same t gives the same value on each run. The low 16 bits map
    // to -1 up to just under 1: 0 gives -1 and 32768 gives 0.
    uint32_t x = uint32_t(t * kRate) * 2654435761u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (x & 0xffff) / 32768.0 - 1.0;
}

// Notes in sequence: each {start, frequency, length}.
double notes(double t, std::initializer_list<std::array<double, 3>> list, double decay)
{
    double v = 0;
    for (const auto& n : list)
        if (t >= n[0] && t < n[0] + n[2]) {
            // Each note runs on its own clock, so it starts at phase zero with its own attack. The
            // octave partial at 0.3 lets one note peak at 1.3 at most.
            const double u = t - n[0];
            v += env(u, 0.004, decay) * (tone(u, n[1]) + 0.3 * tone(u, 2 * n[1]));
        }
    return v / 1.8; // two notes may overlap
}

// One recipe for each name in the list, checked below.
constexpr Sound kSounds[] = {
    {"Basso", 0.6,
     [](double t) {
         return env(t, 0.005, 0.16) *
                (0.8 * tone(t, 98) + 0.3 * tone(t, 196) + 0.15 * tone(t, 294));
     }},
    {"Blow", 0.7,
     [](double t) {
         // Breath: noise shaped by a slow swell, with a faint low tone.
         const double swell = std::sin(std::numbers::pi * t / 0.7);
         return swell * (0.35 * noise(t) * (0.5 + 0.5 * tone(t, 3)) + 0.25 * tone(t, 330));
     }},
    {"Bottle", 0.45,
     [](double t) {
         const double f = 520 + 80 * std::exp(-t / 0.05);
         return env(t, 0.01, 0.12) * (tone(t, f) + 0.2 * tone(t, 2 * f));
     }},
    {"Frog", 0.5,
     [](double t) {
         // Two croaks, up to 0.18 s and from 0.26 to 0.44 s. `u` restarts at 0.26 so that the
         // second gets its own attack: at t = 0.30 it is 0.04.
         const double croak = (t < 0.18 || (t > 0.26 && t < 0.44)) ? 1.0 : 0.0;
         const double u = t < 0.26 ? t : t - 0.26;
         const double f = 170 + 40 * std::sin(kTau * 28 * u);
         return croak * env(u, 0.01, 0.09) * std::tanh(3 * tone(t, f)) * 0.7;
     }},
    {"Funk", 0.5,
     [](double t) {
         return notes(t, {{0.0, 392, 0.2}, {0.2, 311, 0.3}}, 0.1);
     }},
    {"Glass", 1.1,
     [](double t) {
         return env(t, 0.002, 0.35) *
                (0.6 * tone(t, 1568) + 0.3 * tone(t, 2350) + 0.15 * tone(t, 3920));
     }},
    {"Hero", 0.9,
     [](double t) {
         return notes(
             t, {{0.0, 523, 0.15}, {0.13, 659, 0.15}, {0.26, 784, 0.15}, {0.39, 1047, 0.5}}, 0.18);
     }},
    {"Morse", 0.55,
     [](double t) {
         // Dot, dot, dash, each with 5 ms edges so the keying does not click.
         double v = 0;
         // Each pair is an on and an off time in seconds. The smallest of the three terms is the
         // ramp up, the full level or the ramp down: 2 ms into the first dot it is 0.4, at 40 ms
         // it is 1.
         for (const auto& [on, off] : {std::pair{0.0, 0.08}, {0.14, 0.22}, {0.28, 0.48}})
             if (t >= on && t < off)
                 v = std::min({1.0, (t - on) / 0.005, (off - t) / 0.005});
         return 0.6 * v * tone(t, 800);
     }},
    {"Ping", 0.9,
     [](double t) { return env(t, 0.002, 0.25) * (0.8 * tone(t, 1318) + 0.1 * tone(t, 2636)); }},
    {"Pop", 0.12,
     [](double t) {
         const double f = 900 * std::exp(-t / 0.02) + 180;
         return env(t, 0.001, 0.025) * tone(t, f);
     }},
    {"Purr", 0.7,
     [](double t) {
         const double rumble = 0.5 + 0.5 * tone(t, 26);
         return std::sin(std::numbers::pi * t / 0.7) * rumble *
                (0.75 * tone(t, 110) + 0.3 * tone(t, 220) + 0.05 * noise(t));
     }},
    {"Sosumi", 0.6,
     [](double t) {
         return notes(t, {{0.0, 880, 0.12}, {0.11, 1175, 0.45}}, 0.08);
     }},
    {"Submarine", 1.3,
     [](double t) {
         const double f = 620 * (1 + 0.004 * tone(t, 6));
         return env(t, 0.02, 0.45) * (0.7 * tone(t, f) + 0.2 * tone(t, f / 2));
     }},
    {"Tink", 0.18,
     [](double t) { return env(t, 0.001, 0.035) * (0.7 * tone(t, 3136) + 0.2 * tone(t, 4700)); }},
};

constexpr std::string_view kNames[] = {
#define TELLWICK_SOUND_NAME(name) #name,
    TELLWICK_SOUND_NAMES(TELLWICK_SOUND_NAME)
#undef TELLWICK_SOUND_NAME
};

constexpr const Sound* recipe(std::string_view name)
{
    for (const Sound& sound : kSounds)
        if (sound.name == name)
            return &sound;
    return nullptr;
}

// A recipe for each name and equal counts together rule out a spare recipe, as long as no name is
// listed twice.
constexpr bool oneRecipePerName()
{
    for (std::string_view name : kNames)
        if (!recipe(name))
            return false;
    return std::size(kSounds) == std::size(kNames);
}
static_assert(oneRecipePerName(), "every listed sound needs a recipe, and no other");

// Low byte first, whatever the machine's own byte order, as WAV requires.
void put16(std::ofstream& out, uint16_t v)
{
    out.put(char(v & 0xff)).put(char(v >> 8));
}

void put32(std::ofstream& out, uint32_t v)
{
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}

bool writeWav(const std::string& path, const Sound& sound)
{
    // For 0.5 s this is 22050 samples, which makes 44100 bytes of data and 44136 in the RIFF size
    // field.
    const int count = int(sound.seconds * kRate);
    std::vector<int16_t> data(static_cast<size_t>(count));
    const int fade = kRate / 200; // 5 ms: no click at the end
    for (int i = 0; i < count; ++i) {
        double v = sound.sample(double(i) / kRate);
        // The last 219 samples are scaled from 219/220 down to 1/220.
        if (i > count - fade)
            v *= double(count - i) / fade;
        // The 0.8 leaves headroom, and the clamp keeps the conversion below within 16 bits where a
        // recipe goes past 1, as overlapping notes may.
        v = std::clamp(v * 0.8, -1.0, 1.0);
        data[size_t(i)] = int16_t(std::lround(v * 32767));
    }
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    const uint32_t bytes = uint32_t(count) * 2;
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    // Follows from the format: one channel of 2 bytes gives 88200 bytes a second, a frame of 2
    // bytes and 16 bits a sample.
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    for (int16_t s : data)
        put16(out, uint16_t(s));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // Stops at the first failure and leaves the files already written in place. OUTDIR is not
    // created here and must exist.
    for (std::string_view name : kNames) {
        // The static_assert above guarantees a recipe for each name, so the pointer is not null.
        const Sound& sound = *recipe(name);
        const std::string path = std::string(argv[1]) + "/" + std::string(name) + ".wav";
        if (!writeWav(path, sound)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
