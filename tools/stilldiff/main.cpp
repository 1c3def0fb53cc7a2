// velunar-stilldiff: compares two sets of stills (PNG files of the same names in two
// folders) pixel by pixel. For each pair it prints the largest difference of any
// channel, how many pixels differ by more than the tolerance and the box around
// them. Exit code 0 when every pair is within the tolerance, 1 when one is not,
// 2 when a file is missing, unreadable or of another size.
//
// Every channel counts, alpha too; a still in only one of the folders is missing.
//
// Usage: velunar-stilldiff BEFORE_DIR AFTER_DIR [--tolerance N] (N in 1/255, default 2)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "platform/process.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/common/tool_command.h"

namespace fs = std::filesystem;

// 1, or 0 with the reason in *error.
static bool Load(const fs::path& path, Picture* out, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.string(), PictureFileLimit, &bytes, error)) return false;
    if (bytes.empty() || !DecodePng(bytes.data(), bytes.size(), out)) {
        *error = "'" + path.string() + "': not a PNG picture";
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    InitProcess();
    CLI::App app("Compares two sets of stills (PNG files of the same names in two folders) pixel by pixel.",
                 "velunar-stilldiff");
    app.footer("Exit codes: 0 every pair within the tolerance, 1 one is not, 2 a still missing, unreadable or\n"
               "of another size, or a bad command line.");
    std::string before, after, tolerated = "2";
    app.add_option("BEFORE_DIR", before, "the first folder of stills")->required();
    app.add_option("AFTER_DIR", after, "the second folder of stills")->required();
    app.add_option("--tolerance", tolerated, "the largest difference that passes, N/255 (default 2)");
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    uint64_t tolerance = 2;
    if (!ParseWhole(tolerated, 255, &tolerance)) return RefuseCommand("--tolerance wants a whole number from 0 to 255 (got '" + tolerated + "')");
    const char* folders[] = {before.c_str(), after.c_str()};
    // The stills of both folders: one found in only one of them is reported missing.
    std::vector<fs::path> names;
    for (const char* folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".png") names.push_back(it->path().filename());
        if (ec) {
            std::fprintf(stderr, "velunar-stilldiff: cannot read the folder %s\n", FileError(folder, ec.value()).c_str());
            return 2;
        }
    }
    if (names.empty()) {
        std::fprintf(stderr, "velunar-stilldiff: no PNG files in '%s' or '%s'\n", folders[0], folders[1]);
        return 2;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    int result = 0;
    for (const fs::path& name : names) {
        Picture a, b;
        std::string error;
        if (!Load(fs::path(before) / name, &a, &error) || !Load(fs::path(after) / name, &b, &error)) {
            std::printf("%-24s cannot compare: %s\n", name.c_str(), error.c_str());
            result = 2;
            continue;
        }
        if (a.width != b.width || a.height != b.height) {
            std::printf("%-24s sizes differ: %ux%u vs %ux%u\n", name.c_str(), a.width, a.height, b.width, b.height);
            result = 2;
            continue;
        }
        int largest = 0;
        size_t over = 0, differing = 0;
        uint32_t x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
        for (uint32_t y = 0; y < a.height; ++y)
            for (uint32_t x = 0; x < a.width; ++x) {
                size_t i = (size_t(y) * a.width + x) * 4;
                int d = 0;
                for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a.bgra[i + c]) - int(b.bgra[i + c])));
                largest = std::max(largest, d);
                if (d > 0) ++differing;
                if (d > int(tolerance)) {
                    ++over;
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            }
        std::printf("%-24s largest %3d/255, %7zu pixels differ, %7zu over %d", name.c_str(), largest, differing, over,
                    int(tolerance));
        if (over) {
            std::printf(" in (%u,%u)-(%u,%u)", x0, y0, x1, y1);
            if (result == 0) result = 1;
        }
        std::printf("\n");
    }
    return result;
}
