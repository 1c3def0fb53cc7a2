// Access to the embedded asset blob (assembled from the catalogue in CMakeLists.txt).
#include "assets/assets.h"

extern "C" const unsigned char VelunarAssetBlob[];
// AssetCount + 1 offsets from the blob's start: each asset's start, then the end.
extern "C" const unsigned int VelunarAssetOffsets[AssetCount + 1];

const unsigned char* AssetStart(int id)
{
    if (id < 0 || id >= AssetCount) return 0;
    return VelunarAssetBlob + VelunarAssetOffsets[id];
}

int AssetLength(int id)
{
    if (id < 0 || id >= AssetCount) return 0;
    return int(VelunarAssetOffsets[id + 1] - VelunarAssetOffsets[id]);
}
