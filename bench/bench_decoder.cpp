// Throughput of TelegramDecoder in bytes per second, for clean and dirty streams cut into the
// chunk sizes the link can deliver (one byte, one telegram, the default and the largest input
// buffer).

#include "measurement/telegramdecoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kStreamBytes = 1 << 20;
constexpr std::uint16_t kFiftyHertzCount = 40000;
constexpr unsigned kSeed = 20240229;
constexpr int kGarbagePerTelegram = 7;

enum class Stream {
    Clean,   // telegrams with LF, counts around 50 Hz
    Garbage, // stray bytes, including marks, between telegrams
    Marks,   // start marks only: the scan resynchronises at every byte
};

void appendTelegram(std::vector<std::uint8_t> &out, std::uint16_t count)
{
    const std::vector<std::uint8_t> telegram = encodeTelegram(count, true);
    out.insert(out.end(), telegram.begin(), telegram.end());
}

std::vector<std::uint8_t> makeStream(Stream kind)
{
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> byte(0, 0xFF);
    std::uniform_int_distribution<int> jitter(-60, 60);
    std::vector<std::uint8_t> out;
    out.reserve(kStreamBytes + 16);
    while (out.size() < kStreamBytes) {
        switch (kind) {
        case Stream::Clean:
            appendTelegram(out, static_cast<std::uint16_t>(kFiftyHertzCount + jitter(random)));
            break;
        case Stream::Garbage:
            for (int i = 0; i < kGarbagePerTelegram; ++i) {
                const int b = byte(random);
                // Bias towards the marks so that false starts are common.
                out.push_back(b < 0x40   ? kTelegramStart
                              : b < 0x60 ? kTelegramEnd
                                         : static_cast<std::uint8_t>(b));
            }
            appendTelegram(out, static_cast<std::uint16_t>(kFiftyHertzCount + jitter(random)));
            break;
        case Stream::Marks:
            out.push_back(kTelegramStart);
            break;
        }
    }
    out.resize(kStreamBytes);
    return out;
}

void decode(benchmark::State &state, Stream kind)
{
    const std::vector<std::uint8_t> stream = makeStream(kind);
    const auto chunk = static_cast<std::size_t>(state.range(0));
    TelegramDecoder decoder;
    std::size_t telegrams = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const auto count =
                decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            benchmark::DoNotOptimize(count);
            telegrams += count.has_value();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["chunks_with_reading"] =
        benchmark::Counter(static_cast<double>(telegrams), benchmark::Counter::kIsRate);
}

void chunkSizes(benchmark::internal::Benchmark *b)
{
    // One byte, one telegram with LF, the default input buffer, the largest one.
    for (int size : {1, 6, 128, 8192})
        b->Arg(size);
    b->ArgName("chunk");
}

} // namespace

BENCHMARK_CAPTURE(decode, clean, Stream::Clean)->Apply(chunkSizes);
BENCHMARK_CAPTURE(decode, garbage, Stream::Garbage)->Apply(chunkSizes);
BENCHMARK_CAPTURE(decode, marks, Stream::Marks)->Apply(chunkSizes);

BENCHMARK_MAIN();
