// Access to the embedded asset blob (assembled from the catalogue in CMakeLists.txt).
#include "assets/assets.h"

extern "C" const unsigned char VelunarAssetBlob[];
// AssetCount + 1 offsets from the blob's start: each asset's start, then the end.
extern "C" const unsigned int VelunarAssetOffsets[AssetCount + 1];

namespace {
// Substitutes set by OverrideAssetForTest (0 = the embedded asset).
const unsigned char* OverrideData[AssetCount] = {};
int OverrideLength[AssetCount] = {};
} // namespace

int OverrideAssetForTest(int id, const unsigned char* data, int length)
{
    if (id < 0 || id >= AssetCount) return 0;
    OverrideData[id] = data;
    OverrideLength[id] = data && length > 0 ? length : 0;
    return 1;
}

const unsigned char* AssetStart(int id)
{
    if (id < 0 || id >= AssetCount) return 0;
    if (OverrideData[id]) return OverrideData[id];
    return VelunarAssetBlob + VelunarAssetOffsets[id];
}

int AssetLength(int id)
{
    if (id < 0 || id >= AssetCount) return 0;
    if (OverrideData[id]) return OverrideLength[id];
    return int(VelunarAssetOffsets[id + 1] - VelunarAssetOffsets[id]);
}
