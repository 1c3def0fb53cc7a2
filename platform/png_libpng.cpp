// PNG through libpng (errors come back through setjmp).
#include "platform/image_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// --- PNG reading ---------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size, offset;
};

// The offset never passes size, so size - offset cannot wrap. A short read raises png_error, which
// longjmps out.
void PngRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > s->size - s->offset) png_error(png, "truncated PNG data");
    std::memcpy(out, s->data + s->offset, count);
    s->offset += count;
}

// Jumps back to the setjmp in RunPngRead or RunPngWrite; it never returns to libpng. Warnings are
// dropped.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Everything that must outlive a longjmp lives in the caller's frame.
struct PngRead_ {
    PngSource source;
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t>* pixels = nullptr; // null: header only
    std::vector<png_bytep>* rows = nullptr;
};

// Runs libpng; returns false on any libpng error. No C++ object lives in this frame.
bool RunPngRead(png_structp png, png_infop info, PngRead_* job)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &job->source, PngRead);
    png_set_user_limits(png, PictureMaxSide, PictureMaxSide);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (w == 0 || h == 0 || w > PictureMaxSide || h > PictureMaxSide) return false;
    job->width = w;
    job->height = h;
    job->hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (!job->pixels) return true;

    // The transforms bring every colour type to 8 bits a channel: palette and grey become RGB,
    // tRNS becomes alpha, and 16-bit is stripped. The bytes are written as B, G, R, with a 0xFF
    // filler when there is no alpha.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER); // no effect when alpha is already there
    // Lets png_read_image run every interlace pass into the same rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Fails unless the transforms give exactly 4 bytes a pixel, the row size the pixel memory was
    // allocated for.
    if (png_get_rowbytes(png, info) != size_t(w) * 4) return false;
    png_read_image(png, job->rows->data());
    png_read_end(png, nullptr);
    return true;
}

// Checks the signature before libpng is involved. A decode runs two libpng reads over the same
// bytes. The first reads only the header, using its own structs and a copy of the job, so the real
// job's source offset stays at 0.
bool ReadPng(const uint8_t* data, size_t size, PngRead_* job)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    job->source = PngSource{data, size, 0};
    // The pixel memory is sized before libpng writes rows, from a first header pass.
    bool ok = true;
    if (job->pixels) {
        PngRead_ header = *job;
        header.pixels = nullptr;
        png_structp hp = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        png_infop hi = hp ? png_create_info_struct(hp) : nullptr;
        ok = hp && hi && RunPngRead(hp, hi, &header);
        png_destroy_read_struct(&hp, hi ? &hi : nullptr, nullptr);
        if (ok) {
            // Zero-filled pixel memory and a row-pointer table are built from the header pass's
            // size. If that pass fails, the second read is skipped but png is still destroyed.
            job->pixels->assign(size_t(header.width) * header.height * 4, 0);
            job->rows->resize(header.height);
            for (uint32_t y = 0; y < header.height; ++y)
                (*job->rows)[y] = job->pixels->data() + size_t(y) * header.width * 4;
        }
    }
    ok = ok && RunPngRead(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// --- PNG writing ---------------------------------------------------------------

void PngWrite(png_structp png, png_bytep in, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), in, in + count);
}
void PngFlush(png_structp) {}

// Writes 8-bit RGB or RGBA rows taken from the picture's B, G, R, A bytes.
bool RunPngWrite(png_structp png, png_infop info, const Picture* p, bool withAlpha, std::vector<uint8_t>* out,
                 png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, p->width, p->height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed first (captures write 1280x720 frames by the thousand): zlib's fastest
    // level and one filter for every row take half the time of level 3 with the
    // adaptive filter choice, for files about a tenth larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // Tells libpng the input rows are in B, G, R order.
    png_set_bgr(png);
    if (!withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER); // drops the 4th byte of each pixel
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

// Header only: no pixel memory is allocated. The three outputs must not be null.
bool ReadPngHeader(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, bool* hasAlpha)
{
    PngRead_ job;
    if (!ReadPng(data, size, &job)) return false;
    *width = job.width;
    *height = job.height;
    *hasAlpha = job.hasAlpha;
    return true;
}

// out is cleared first and gets the pixels only on success.
bool DecodePng(const uint8_t* data, size_t size, Picture* out)
{
    *out = Picture{};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    PngRead_ job;
    job.pixels = &pixels;
    job.rows = &rows;
    if (!ReadPng(data, size, &job)) return false;
    out->width = job.width;
    out->height = job.height;
    out->hasAlpha = job.hasAlpha;
    out->bgra = std::move(pixels);
    return true;
}

// Refuses an empty picture or one whose byte count is not width * height * 4. The rows point into
// the picture's own memory. out is emptied on any failure.
bool EncodePng(const Picture& p, bool withAlpha, std::vector<uint8_t>* out)
{
    out->clear();
    if (p.width == 0 || p.height == 0 || p.bgra.size() != size_t(p.width) * p.height * 4) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        rows[y] = const_cast<png_bytep>(p.bgra.data() + size_t(y) * p.width * 4);
    bool ok = RunPngWrite(png, info, &p, withAlpha, out, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) out->clear();
    return ok;
}
