// Picture files in memory: PNG decode and encode (libpng; stb_image in the
// browser) and the 32-bit (and 24-bit) uncompressed Windows BMP. Pictures are
// held top row first, 4 bytes a pixel in D3DCOLOR memory order (B, G, R, A).
//
// Every decoder checks its input: malformed or truncated data, absurd sizes and
// libpng errors give false and leave the output empty; nothing is half-filled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9.h"

struct Picture {
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;     // the file stores alpha (a PNG alpha channel or tRNS, a 32-bit BMP)
    std::vector<uint8_t> bgra; // width * height * 4 bytes, top row first
};

enum PictureFileKind { PICTURE_UNKNOWN = 0, PICTURE_PNG = 1, PICTURE_BMP = 2 };

// Largest side accepted by the decoders (the device's texture limit).
constexpr uint32_t PictureMaxSide = MaxTextureSide;

// Which decoder the bytes are for (by signature only).
PictureFileKind PictureKindOf(const uint8_t* data, size_t size);
// Reads only the header: size and whether alpha is stored. False when unreadable.
bool ReadPictureHeader(const uint8_t* data, size_t size, PictureFileKind* kind, uint32_t* width, uint32_t* height,
                       bool* hasAlpha);
// Decodes a PNG or BMP file.
bool DecodePicture(const uint8_t* data, size_t size, Picture* out);
bool DecodePng(const uint8_t* data, size_t size, Picture* out);
// Reads only a PNG's header: size and whether alpha is stored (an alpha channel or tRNS).
bool ReadPngHeader(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, bool* hasAlpha);
bool DecodeBmp(const uint8_t* data, size_t size, Picture* out);
// Encodes as PNG: RGBA when `withAlpha`, else RGB. False on failure (out empty).
bool EncodePng(const Picture& picture, bool withAlpha, std::vector<uint8_t>* out);

// Fuzzing entry (libFuzzer's LLVMFuzzerTestOneInput can call it): reads the header
// and decodes; aborts when the two disagree or a decoded picture is inconsistent.
int FuzzPictureDecode(const uint8_t* data, size_t size);
