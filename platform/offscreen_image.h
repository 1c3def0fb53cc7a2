// Off-screen images of the runtime: numbered 32-bit pictures in memory that the
// program decodes, creates, draws into and reads back as a bitmap (the way
// GetDIBits delivers it). Pixels are B, G, R, A bytes, top row first.
#pragma once
#include <cstddef>
#include <cstdint>

// Bitmap header of a read (the Windows BITMAPINFOHEADER layout).
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
};
enum : uint32_t { BI_RGB = 0 };
enum : uint32_t { DIB_RGB_COLORS = 0 };

// Image numbers are 1..MaxImageNumber.
constexpr int32_t MaxImageNumber = 65535;

// Decodes a PNG file in memory into image `number` (replacing one of that number).
// Returns 1, or 0 for undecodable data or a bad number (nothing changes then).
int32_t DecodeImageFromMemory(int32_t number, const void* data, size_t size);
// Creates image `number` of width x height (depth 24 or 32; both store 4 bytes a
// pixel) whose pixels start opaque black (0xFF000000) or, with `transparent`
// nonzero, fully transparent (0x00000000). `number` 0 picks the lowest free
// number. Returns the number, or 0.
int32_t CreateImage(int32_t number, int32_t width, int32_t height, int32_t depth, int32_t transparent);
void FreeImage(int32_t number);
int32_t ImageExists(int32_t number);
int32_t ImageWidth(int32_t number);
int32_t ImageHeight(int32_t number);
// Copies image `source` into `destination` with its top-left corner at (x, y),
// all four bytes of each pixel (no blending), clipped to the destination. 1 or 0.
int32_t DrawImage(int32_t source, int32_t destination, int32_t x, int32_t y);

// One colour stop of a gradient: position 0..1 along the box, colour as ARGB.
struct GradientStop {
    float position;
    uint32_t argb;
};
// Fills the box (x, y, width, height) of an image with a vertical linear gradient
// (top = position 0, bottom = 1) through `count` stops in rising position order;
// colour and alpha are written as they are (no blending). Rows are sampled at
// their centres; before the first / after the last stop the end colours hold. 1 or 0.
int32_t FillImageGradient(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height,
                          const GradientStop* stops, int32_t count);

// Reads `lines` rows starting at row `firstLine` of the bitmap described by
// `header` (32 bits a pixel, BI_RGB, width = the image width) into `bits`: a
// positive height gives the rows bottom-up (row 0 of the output is the image's
// bottom row), a negative one top-down. Returns the rows copied, 0 on failure.
int32_t GetImageBits(int32_t image, uint32_t firstLine, uint32_t lines, void* bits, const BITMAPINFOHEADER* header,
                     uint32_t usage);

// Direct access for the platform's own tests and tools: the pixels of an image
// (width * height * 4 bytes) or null.
uint8_t* ImagePixels(int32_t number);
