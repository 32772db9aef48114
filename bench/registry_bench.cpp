// Loading the settings from registry files at the size cap (16 MB), as the station does at start:
// open the key, query the values, write the missing ones with their defaults, close (which
// rewrites the file). The goal is at most 1 s per load for any file under the cap, so the time
// must grow with the file's size only: each kind of file below is one way to make a
// line-by-line reader or writer slow.
#include "platform/RegistryHive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr size_t kCap = 16u << 20;
constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Pictavo]\n";
constexpr int kSettings = 64;  // about as many values as the station reads

std::string SettingName(int i) { return "Setting " + std::to_string(i); }

// Repeats line until the text is just under the cap.
std::string Filled(std::string text, const std::string& line) {
    while (text.size() + line.size() < kCap - 4096) text += line;
    return text;
}

std::string ShortLines() { return Filled(kHeader, ";\n"); }  // 8 million comment lines

std::string ManyValues() {
    std::string text = kHeader;
    char line[64];
    for (unsigned i = 0; text.size() + 64 < kCap - 4096; ++i) {
        std::snprintf(line, sizeof line, "\"Value %07u\"=dword:%08x\n", i, i);
        text += line;
    }
    return text;
}

std::string SameValueRepeated() { return Filled(kHeader, "\"Setting 1\"=dword:00000001\n"); }

std::string KeyRepeated() {
    return Filled("Windows Registry Editor Version 5.00\n\n",
                  "[HKEY_CURRENT_USER\\Software\\Pictavo]\n\"Setting 2\"=dword:00000002\n\n");
}

std::string OneLongBinaryValue() {
    return Filled(std::string(kHeader) + "\"Blob\"=hex:00,\\\n", "  00,01,02,03,04,05,06,07,\\\n") + "  ff\n";
}

std::string Utf16Of(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii.substr(0, kCap / 2 - 8)) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string ManyValuesUtf16() { return Utf16Of(ManyValues()); }

void LoadSettings(benchmark::State& state, std::string (*make)()) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pictavo-registry-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "registry.reg";
    const std::string content = make();
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        state.ResumeTiming();
        pictavo::RegistryHive hive(file);
        auto key = hive.CreateKey("Software\\Pictavo");
        if (!key) {
            state.SkipWithError("the file was not read");
            break;
        }
        for (int i = 0; i < kSettings; ++i) {
            if (!key->QueryDword(SettingName(i))) key->SetDword(SettingName(i), static_cast<uint32_t>(i));
        }
        if (!key->Close()) {
            state.SkipWithError("the file was not written");
            break;
        }
    }
    state.counters["file_mb"] = static_cast<double>(content.size()) / (1 << 20);
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK_CAPTURE(LoadSettings, ShortLines, ShortLines)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LoadSettings, ManyValues, ManyValues)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LoadSettings, SameValueRepeated, SameValueRepeated)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LoadSettings, KeyRepeated, KeyRepeated)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LoadSettings, OneLongBinaryValue, OneLongBinaryValue)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LoadSettings, ManyValuesUtf16, ManyValuesUtf16)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
