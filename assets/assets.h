// Assets embedded in the executable as one blob, in this order, each directly
// after the previous one.
#pragma once

enum AssetId {
    AssetGlow,     // 32x32 PNG, truecolour: soft light dot on black
    AssetFace,     // 319x500 PNG, palette: bearded face with a winter cap
    AssetSkyline,  // 1280x173 PNG, palette: night town under a dark blue sky
    AssetHand,     // 282x272 PNG, palette: reaching hand
    AssetEyes,     // 147x32 PNG, palette: glowing red eyes
    AssetLogo,     // 452x278 PNG, palette: fiery lettering over holly
    AssetFont,     // 209x317 PNG, palette: bitmap font, cells 21x53, 10 per row
    AssetEffect1,  // scrambled source of the first post-processing effect
    AssetEffect2,  // scrambled source of the second post-processing effect
    AssetTune,     // the music
    AssetIcon,     // 256x256 PNG, truecolour with alpha: the window's icon (also the desktop entry's)
    AssetCount
};

// Start of an asset's bytes; 0 for an unknown id. An asset not present yet has
// length 0 and starts where the next one starts.
const unsigned char* AssetStart(int id);

// Bytes from an asset's start to the next asset's start (to the blob's end for
// the last one); 0 for an unknown id.
int AssetLength(int id);

// Test seam (fault tests only): makes AssetStart/AssetLength of `id` give `data` and
// `length` instead of the embedded bytes, so a test can feed the show a damaged
// picture, effect or tune. The caller keeps the bytes alive; data 0 restores the
// embedded asset. Returns 1, or 0 for an unknown id.
int OverrideAssetForTest(int id, const unsigned char* data, int length);
