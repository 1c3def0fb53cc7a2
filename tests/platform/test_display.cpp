#include <SDL.h>

#include "engine/core/keyboard.h"
#include "engine/core/registry.h"
#include "platform/backend/backend.h"
#include "platform/d3dx_texture.h"
#include "platform/gl/d3d9_gl.h"
#include "platform/keyboard.h"
#include "platform/sdl/keyboard_sdl.h"
#include "platform/sdl/window_sdl.h"
#include "tests/support/display_fixture.h"

TEST_F(DisplayTest, OpensOnceWithTheDefaultStatesAndFont)
{
    EXPECT_EQ(DisplayWidth, 1280);
    EXPECT_EQ(DisplayHeight, 720);
    EXPECT_EQ(BackBufferDesc().Width, 1280u);
    EXPECT_EQ(BackBufferDesc().Height, 720u);
    EXPECT_EQ(PresentParameters.PresentationInterval, uint32_t(D3DPRESENT_INTERVAL_DEFAULT));
    EXPECT_EQ(OpenDisplay(1280, 720, 32, 1), DISPLAY_WINDOW_EXISTS);
    EXPECT_EQ(OpenWindowedDisplay(0, 0, 640, 480, "", 0), DISPLAY_WINDOW_EXISTS);
    EXPECT_EQ(DisplayWidth, 1280);

    struct {
        D3DRENDERSTATETYPE state;
        uint32_t value;
    } states[] = {{D3DRS_ZENABLE, 1}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                  {D3DRS_LIGHTING, 1}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
                  {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_FOGEND, 0x3F800000}, {D3DRS_SPECULARENABLE, 0}};
    for (auto s : states) {
        uint32_t v = 0xDEAD;
        EXPECT_EQ(Device->GetRenderState(s.state, &v), D3D_OK);
        EXPECT_EQ(v, s.value) << "render state " << s.state;
    }
    uint32_t filter = 0, address = 0;
    Device->GetSamplerState(0, D3DSAMP_MIPFILTER, &filter);
    Device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(filter, uint32_t(D3DTEXF_LINEAR));
    EXPECT_EQ(address, uint32_t(D3DTADDRESS_WRAP));

    ASSERT_EQ(ListCount(FontList), 1);
    FontRecord* f = ListFirst<FontRecord>(FontList);
    EXPECT_EQ(f->desc.Height, 16);
    EXPECT_EQ(f->desc.Weight, 600u);
    EXPECT_NE(f->font, nullptr);
    EXPECT_NE(f->sprite, nullptr);
    SDL_Window* w = SdlWindow(0);
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS);
}

TEST_F(DisplayTest, SetFrameSyncAfterWindowedOpenResetsOnce)
{
    EXPECT_EQ(CountDeviceResetsForTest(Device), 0);
    EXPECT_EQ(SetFrameSync(1), 0);
    EXPECT_EQ(CountDeviceResetsForTest(Device), 1);
    EXPECT_EQ(PresentParameters.PresentationInterval, uint32_t(D3DPRESENT_INTERVAL_ONE));
    SetFrameSync(1); // the interval is ONE already and the device is fine
    EXPECT_EQ(CountDeviceResetsForTest(Device), 1);
    SetFrameSync(4);
    EXPECT_EQ(CountDeviceResetsForTest(Device), 1);
    SetFrameSync(0);
    EXPECT_EQ(PresentParameters.PresentationInterval, uint32_t(D3DPRESENT_INTERVAL_IMMEDIATE));
    EXPECT_EQ(CountDeviceResetsForTest(Device), 2);
    SetFrameSync(2);
    EXPECT_EQ(FrameTimeScaling, 1);
    SetFrameSync(3);
    EXPECT_EQ(FrameTimeScaling, 0);
}

TEST_F(DisplayTest, ClearAndPresentGiveTheColourTopRowFirst)
{
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    // A red band over the top 10 rows only.
    D3DRECT top{0, 0, 1280, 10};
    Device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    FlipFrame();
    EXPECT_EQ(DeviceStatus, 0);
    EXPECT_EQ(BackBufferPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(BackBufferPixel(1279, 9), 0xFFFF0000u);
    EXPECT_EQ(BackBufferPixel(0, 10), 0xFF336699u);
    EXPECT_EQ(BackBufferPixel(640, 719), 0xFF336699u);
}

TEST_F(DisplayTest, ClearKeepsToTheViewport)
{
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    D3DVIEWPORT9 vp{100, 200, 50, 40, 0.0f, 1.0f};
    ASSERT_EQ(Device->SetViewport(&vp), D3D_OK);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(BackBufferPixel(100, 200), 0xFF00FF00u);
    EXPECT_EQ(BackBufferPixel(149, 239), 0xFF00FF00u);
    EXPECT_EQ(BackBufferPixel(150, 239), 0xFF000000u);
    EXPECT_EQ(BackBufferPixel(99, 200), 0xFF000000u);
    D3DVIEWPORT9 outside{1200, 0, 100, 10, 0.0f, 1.0f};
    EXPECT_EQ(Device->SetViewport(&outside), D3DERR_INVALIDCALL);
}

namespace {

// Unlit, unculled drawing in clip space (identity transforms) of coloured vertices.
void PrepareClipSpaceQuads()
{
    D3DMATRIX identity = IdentityMatrix();
    Device->SetTransform(D3DTS_PROJECTION, &identity);
    Device->SetTransform(D3DTS_VIEW, &identity);
    Device->SetTransform(D3DTS_WORLD, &identity);
    Device->SetRenderState(D3DRS_LIGHTING, 0);
    Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
}

// A full-screen quad at depth z.
void DrawScreenQuad(float z, uint32_t colour)
{
    struct V {
        float x, y, z;
        uint32_t colour;
    } q[4] = {{-1, 1, z, colour}, {1, 1, z, colour}, {-1, -1, z, colour}, {1, -1, z, colour}};
    Device->BeginScene();
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    Device->EndScene();
}

} // namespace

// A depth clear that would change nothing may be skipped; one after a depth write,
// to another value, or after a partial clear must still happen.
TEST_F(DisplayTest, DepthClearsHappenWheneverTheyChangeSomething)
{
    PrepareClipSpaceQuads();
    Device->SetRenderState(D3DRS_ZENABLE, 1);
    Device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    auto quad = DrawScreenQuad;
    auto clearDepth = [](float z) { Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0); };
    const uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;

    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    clearDepth(1.0f); // changes nothing
    quad(0.5f, Red);
    EXPECT_EQ(BackBufferPixel(10, 10), Red);
    clearDepth(1.0f); // after a depth write: must clear
    quad(0.7f, Green);
    EXPECT_EQ(BackBufferPixel(10, 10), Green);
    clearDepth(1.0f);
    clearDepth(0.0f); // another value
    quad(0.3f, Blue);
    EXPECT_EQ(BackBufferPixel(10, 10), Green);
    clearDepth(1.0f);
    D3DRECT left{0, 0, 640, 720};
    Device->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.0f, 0); // a part only
    clearDepth(1.0f);
    quad(0.5f, White);
    EXPECT_EQ(BackBufferPixel(10, 10), White);
    EXPECT_EQ(BackBufferPixel(1000, 10), White);
}

// A picture without alpha (the back buffer's X8R8G8B8) reads opaque however it was
// drawn: in read-backs, as the destination alpha of a blend, and copied into a
// picture that keeps alpha.
TEST_F(DisplayTest, APictureWithoutAlphaReadsOpaque)
{
    PrepareClipSpaceQuads();
    Device->SetRenderState(D3DRS_ZENABLE, 0);
    auto quad = [](uint32_t colour, uint32_t source, uint32_t destination) {
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, source != 0);
        Device->SetRenderState(D3DRS_SRCBLEND, source);
        Device->SetRenderState(D3DRS_DESTBLEND, destination);
        DrawScreenQuad(0.5f, colour);
    };
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0);
    EXPECT_EQ(BackBufferPixel(5, 5), 0xFF336699u);
    quad(0x40FF0000, 0, 0); // a half-transparent colour drawn as is
    EXPECT_EQ(BackBufferPixel(5, 5), 0xFFFF0000u);
    quad(0xFF00FF00, D3DBLEND_DESTALPHA, D3DBLEND_ZERO); // destination alpha is 1: all green
    EXPECT_EQ(BackBufferPixel(5, 5), 0xFF00FF00u);
    quad(0xFF0000FF, D3DBLEND_INVDESTALPHA, D3DBLEND_ONE); // 1 - 1: no blue
    EXPECT_EQ(BackBufferPixel(5, 5), 0xFF00FF00u);
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);

    Direct3DTexture9* t = nullptr;
    ASSERT_EQ(Device->CreateTexture(1280, 720, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    Direct3DSurface9 *s = nullptr, *bb = nullptr;
    t->GetSurfaceLevel(0, &s);
    Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(s, nullptr, nullptr, bb, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
    RECT one{5, 5, 6, 6};
    std::vector<uint8_t> px = ReadSurfacePixels(s, &one);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[1], 0xFF); // green
    EXPECT_EQ(px[3], 0xFF); // and opaque
    bb->Release();
    s->Release();
    t->Release();
}

// The window shows the frame opaque, as an X8R8G8B8 back buffer is, whatever alpha
// the stored pixels hold: on a window surface with alpha, and a compositor that
// uses it, the show would turn see-through.
TEST_F(DisplayTest, ThePresentedFrameIsOpaque)
{
    // The display again, on a window surface with alpha.
    CloseDisplay();
    struct AlphaWindow {
        AlphaWindow() { SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8); }
        ~AlphaWindow() { SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0); }
    } alphaWindow;
    ASSERT_EQ(OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED), DISPLAY_OPEN);
    GLint alphaBits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alphaBits);
    ASSERT_GT(alphaBits, 0);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0); // alpha 0 where the picture keeps one
    ASSERT_EQ(Device->PresentFrame(), D3D_OK);
    // What the window holds now (the off-screen window keeps it after the swap).
    uint8_t px[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0x33);
    EXPECT_EQ(px[1], 0x66);
    EXPECT_EQ(px[2], 0x99);
    EXPECT_EQ(px[3], 0xFF);
}

TEST_F(DisplayTest, LostDeviceResetsAndFramesResume)
{
    SetFrameSync(1);
    int resetsBefore = CountDeviceResetsForTest(Device);
    Device->FailNextPresents(1, 1); // the Present fails, and so does the first Reset
    int64_t before = ClockInterruptTime();
    FlipFrame();
    EXPECT_NE(DeviceStatus, 0);
    EXPECT_EQ(ClockInterruptTime() - before, 100 * 10000); // the reset's 100 ms sleep
    EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    FlipFrame(); // Present fails while lost, the Reset now succeeds
    EXPECT_EQ(DeviceStatus, 0);
    EXPECT_EQ(CountDeviceResetsForTest(Device), resetsBefore + 1);
    EXPECT_NEAR(FrameTime, 0.1f, 1e-6f); // the sleep shows in the next frame's time
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    FlipFrame();
    EXPECT_EQ(DeviceStatus, 0);
    EXPECT_EQ(BackBufferPixel(5, 5), 0xFF102030u);
    // Reset brought the default states back.
    uint32_t cull = 0;
    Device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, uint32_t(D3DCULL_NONE));
}

TEST_F(DisplayTest, RenderTargetTextureKeepsRowZeroOnTop)
{
    Direct3DTexture9* t = nullptr;
    ASSERT_EQ(Device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    Direct3DSurface9* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    ASSERT_EQ(Device->SetRenderTarget(0, s), D3D_OK);
    D3DVIEWPORT9 vp{};
    Device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    D3DRECT row0{0, 0, 64, 1};
    Device->Clear(1, &row0, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    std::vector<uint8_t> px = ReadSurfacePixels(s);
    ASSERT_EQ(px.size(), 64u * 32 * 4);
    EXPECT_EQ(px[0], 0xFF);                // row 0 white
    EXPECT_EQ(px[64 * 4 + 0], 0xFF);       // row 1 blue (B first)
    EXPECT_EQ(px[64 * 4 + 2], 0x00);
    EXPECT_EQ(px[64 * 4 + 3], 0xFF);       // no stored alpha: reads opaque
    // A reset is refused while a default-pool texture lives.
    Direct3DSurface9* bb = nullptr;
    Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    Device->SetRenderTarget(0, bb);
    bb->Release();
    s->Release();
    EXPECT_EQ(Device->Reset(&PresentParameters), D3DERR_INVALIDCALL);
    t->Release();
    EXPECT_EQ(Device->Reset(&PresentParameters), D3D_OK);
}

// A read-back started now gives the picture of now, whatever is drawn before it
// is taken; tickets end when taken, and ones not taken end with the device.
TEST_F(DisplayTest, ReadBackStartedNowGivesThePictureOfNow)
{
    Direct3DSurface9* bb = nullptr;
    ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    D3DRECT top{0, 0, 1280, 1};
    Device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    std::vector<uint8_t> expected = ReadSurfacePixels(bb);
    int first = StartSurfaceRead(bb);
    ASSERT_NE(first, 0);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0); // the next frame
    int second = StartSurfaceRead(bb);
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(CountSurfaceReads(), 2);

    std::vector<uint8_t> bgra, rgba;
    ASSERT_EQ(TakeSurfaceRead(first, &bgra), 1);
    EXPECT_TRUE(bgra == expected);
    EXPECT_EQ(bgra[2], 0xFF); // row 0 red: B, G, R, A
    EXPECT_EQ(bgra[1280 * 4], 0x99);
    EXPECT_EQ(TakeSurfaceRead(first, &bgra), 0) << "a ticket is taken once";
    EXPECT_TRUE(bgra.empty());
    ASSERT_EQ(TakeSurfaceRead(second, &rgba, 1), 1);
    ASSERT_EQ(rgba.size(), 1280u * 720 * 4);
    EXPECT_EQ(rgba[0], 0x00); // R, G, B, A
    EXPECT_EQ(rgba[1], 0xFF);
    EXPECT_EQ(rgba[3], 0xFF);

    EXPECT_EQ(TakeSurfaceRead(0, &rgba), 0);
    EXPECT_EQ(TakeSurfaceRead(-5, nullptr), 0);
    EXPECT_EQ(StartSurfaceRead(nullptr), 0);
    // Reads repeat with the buffers kept from the ones before.
    for (int i = 0; i < 6; ++i) {
        int t = StartSurfaceRead(bb);
        ASSERT_EQ(TakeSurfaceRead(t, &rgba, 1), 1);
        EXPECT_EQ(rgba[1], 0xFF);
    }
    EXPECT_NE(StartSurfaceRead(bb), 0); // left for CloseDisplay to end
    EXPECT_EQ(CountSurfaceReads(), 1);
    bb->Release();
    CloseDisplay();
    EXPECT_EQ(CountSurfaceReads(), 0);
    ASSERT_EQ(OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED), DISPLAY_OPEN);
}

TEST_F(DisplayTest, KeyboardReadsInjectedKeysAndRejectsOtherCodes)
{
    EXPECT_EQ(KeyDown(1), 0);
    EXPECT_EQ(KeyDown(-1), 0);
    InjectRuntimeKey(DIK_ESCAPE, 1);
    EXPECT_EQ(KeyDown(1), 1);
    EXPECT_EQ(KeyDown(-1), 1);
    EXPECT_EQ(KeyState[1], 0x80);
    for (int bad : {256, -2, 1000, INT32_MIN}) EXPECT_EQ(KeyDown(bad), 0) << bad;
    InjectRuntimeKey(DIK_ESCAPE, 0);
    EXPECT_EQ(KeyDown(1), 0);
    // A tap shorter than a frame (down and up between two reads) still counts once.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    EXPECT_EQ(KeyDown(1), 1);
    EXPECT_EQ(KeyDown(1), 0);
    EXPECT_EQ(ScanCodeFromSdl(SDL_SCANCODE_ESCAPE), 1);
    EXPECT_EQ(ScanCodeFromSdl(SDL_SCANCODE_A), 30);
    EXPECT_EQ(ScanCodeFromSdl(SDL_SCANCODE_UP), 200);
}

// A window whose shape differs from the back buffer shows the whole frame, centred,
// aspect kept, black around it; the back buffer stays the size the window was opened with.
TEST_F(DisplayTest, PresentFitsTheFrameIntoTheWindowKeepingItsShape)
{
    using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
    auto readPixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    ASSERT_NE(readPixels, nullptr);
    struct {
        int w, h;           // the window's size
        int x0, y0, x1, y1; // the frame inside it, rows counted from the window's bottom
    } cases[] = {
        {640, 480, 0, 60, 640, 420},   // narrower screen: bars above and below
        {1000, 400, 144, 0, 855, 400}, // wider: bars left and right
        {640, 360, 0, 0, 640, 360},    // same shape: no bars
    };
    for (auto c : cases) {
        SDL_SetWindowSize(SdlWindow(0), c.w, c.h);
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        D3DRECT top{0, 0, 1280, 8};
        Device->Clear(1, &top, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0); // the frame's top rows green
        ASSERT_EQ(Device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
        auto pixel = [&](int x, int y) {
            uint8_t p[4] = {};
            readPixels(x, y, 1, 1, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, p);
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        int mx = (c.x0 + c.x1) / 2, my = (c.y0 + c.y1) / 2;
        EXPECT_EQ(pixel(mx, my), 0xFF0000u) << c.w << "x" << c.h;
        EXPECT_EQ(pixel(c.x0, c.y0), 0xFF0000u) << c.w << "x" << c.h;
        EXPECT_EQ(pixel(c.x1 - 1, c.y1 - 6), 0xFF0000u) << c.w << "x" << c.h;
        EXPECT_EQ(pixel(mx, c.y1 - 1), 0x00FF00u) << c.w << "x" << c.h << ": the top rows on top";
        // Black just outside the frame, where there is room.
        const int outside[][3] = {{c.y0 > 0, mx, c.y0 - 1}, {c.y1 < c.h, mx, c.y1}, {c.x0 > 0, c.x0 - 1, my},
                                  {c.x1 < c.w, c.x1, my}};
        for (const auto& o : outside) {
            if (o[0]) {
                EXPECT_EQ(pixel(o[1], o[2]), 0u) << c.w << "x" << c.h << " at " << o[1] << "," << o[2];
            }
        }
        // Read-backs still see the whole 1280x720 frame.
        EXPECT_EQ(BackBufferDesc().Width, 1280u);
        EXPECT_EQ(BackBufferPixel(1279, 719), 0xFFFF0000u);
    }
}

TEST(WindowFit, LargestSizeOfTheSameShapeInsideTheBox)
{
    struct {
        int w, h, boxW, boxH, fitW, fitH, result;
    } cases[] = {
        {1280, 720, 1024, 600, 1024, 576, 1}, {1280, 720, 800, 600, 800, 450, 1},
        {1280, 720, 1920, 1080, 1920, 1080, 1}, {1280, 720, 1280, 720, 1280, 720, 1},
        {720, 1280, 1024, 600, 338, 600, 1},  {1280, 720, 3, 1, 2, 1, 1},
        {1280, 720, 1, 1000, 1, 1, 1},         {1280, 720, 0, 600, -1, -1, 0},
        {0, 720, 1024, 600, -1, -1, 0},        {1280, 720, 1024, -5, -1, -1, 0},
    };
    for (auto c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(FitSizeKeepingAspect(c.w, c.h, c.boxW, c.boxH, &w, &h), c.result);
        EXPECT_EQ(w, c.fitW) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(h, c.fitH) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
    }
}

// Opening the display under different adapter modes (no fixture: each case opens itself).
TEST(DisplayModes, FullScreenNeedsAnExactModeAndModesMap)
{
    ClockUseVirtual(1);
    D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    SetAdapterModesForTest({{1280, 720, 59, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_R5G6B5}}, &desktop);
    EXPECT_EQ(OpenDisplay(1280, 720, 32, 0), DISPLAY_NO_MATCHING_MODE);
    EXPECT_EQ(RuntimeWindowExists(0), 0);
    EXPECT_EQ(Device, nullptr);
    EXPECT_EQ(OpenDisplay(1280, 720, 32, -5), DISPLAY_NO_MATCHING_MODE); // below -1 counts as full screen
    EXPECT_EQ(OpenDisplay(1280, 720, 16, 0), DISPLAY_OPEN);           // the 16-bit mode exists
    EXPECT_EQ(BackBufferDesc().Format, D3DFMT_R5G6B5);
    CloseDisplay();

    SetAdapterModesForTest({{1280, 720, 60, D3DFMT_X8R8G8B8}}, &desktop);
    ASSERT_EQ(OpenDisplay(1280, 720, 15, 0), DISPLAY_OPEN); // depth 15 counts as 0: X8R8G8B8
    EXPECT_EQ(PresentParameters.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(PresentParameters.Windowed, 0);
    EXPECT_EQ(PresentParameters.PresentationInterval, uint32_t(D3DPRESENT_INTERVAL_ONE));
    int resets = CountDeviceResetsForTest(Device);
    SetFrameSync(1); // full screen is at interval ONE already: nothing happens
    EXPECT_EQ(CountDeviceResetsForTest(Device), resets);
    CloseDisplay();

    ASSERT_EQ(OpenDisplay(800, 600, 32, 7), DISPLAY_OPEN); // mode above 3 counts as 1: a captioned window
    EXPECT_EQ(PresentParameters.Windowed, 1);
    EXPECT_FALSE(SDL_GetWindowFlags(SdlWindow(0)) & SDL_WINDOW_BORDERLESS);
    EXPECT_EQ(DisplayWidth, 800);
    CloseDisplay();

    SetAdapterModesForTest({}, nullptr);
    ClockUseVirtual(0);
}

// Full screen switches the display to the exact mode asked for, refresh rate
// included, not the desktop's rate; closing gives the desktop mode back.
TEST(DisplayModes, FullScreenSwitchesToThe60HzMode)
{
    ClockUseVirtual(1);
    D3DDISPLAYMODE desktop{1920, 1080, 75, D3DFMT_X8R8G8B8};
    SetAdapterModesForTest({{1280, 720, 75, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8},
                            {1280, 720, 144, D3DFMT_X8R8G8B8}},
                           &desktop);
    ASSERT_EQ(OpenDisplay(1280, 720, 32, 0), DISPLAY_OPEN);
    D3DDISPLAYMODE now{};
    ASSERT_EQ(Direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &now), D3D_OK);
    EXPECT_EQ(now.Width, 1280u);
    EXPECT_EQ(now.Height, 720u);
    EXPECT_EQ(now.RefreshRate, 60u);
    CloseDisplay();
    ASSERT_EQ(Direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &now), D3D_OK);
    EXPECT_EQ(now.Width, 1920u);
    EXPECT_EQ(now.RefreshRate, 75u);

    // A mode the adapter does not list is refused by the device itself, and nothing switches.
    ASSERT_TRUE(OpenRuntimeWindow(0, 0, 0, 1280, 720, "", WS_POPUP, 1));
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1280;
    p.BackBufferHeight = 720;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.FullScreen_RefreshRateInHz = 50;
    Direct3DDevice9* device = nullptr;
    EXPECT_EQ(Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 0, 0, &p, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    Direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &now);
    EXPECT_EQ(now.RefreshRate, 75u);
    CloseRuntimeWindow(0);
    SetAdapterModesForTest({}, nullptr);
    ClockUseVirtual(0);
}

// Every backend lists its modes by one rule: 16 bits R5G6B5, 24 and 32 bits
// X8R8G8B8 (a desktop keeps 24 bits of colour in 32-bit pixels), palette modes
// no format; switching back to a mode asks for its bits the same way.
TEST(DisplayModes, EveryBackendNamesAModesFormatByOneRule)
{
    struct {
        uint32_t bits;
        D3DFORMAT format;
        uint32_t bitsToSwitch; // 0: no mode is switched to with this format
    } cases[] = {{16, D3DFMT_R5G6B5, 16}, {24, D3DFMT_X8R8G8B8, 32}, {32, D3DFMT_X8R8G8B8, 32},
                 {8, D3DFMT_UNKNOWN, 0},  {15, D3DFMT_UNKNOWN, 0}};
    for (auto c : cases) {
        D3DDISPLAYMODE mode{};
        DescribeDisplayMode({1280, 720, 60, c.bits}, &mode);
        EXPECT_EQ(mode.Format, c.format) << c.bits << " bits";
        EXPECT_EQ(mode.Width, 1280u);
        EXPECT_EQ(mode.RefreshRate, 60u);
        BackendDisplayMode back{};
        EXPECT_EQ(ReadDisplayMode(&mode, &back), c.bitsToSwitch ? 1 : 0) << c.bits << " bits";
        if (c.bitsToSwitch) {
            EXPECT_EQ(back.bitsPerPixel, c.bitsToSwitch);
        }
    }
    D3DDISPLAYMODE packed{1280, 720, 60, D3DFMT_R8G8B8}; // listed by no backend
    BackendDisplayMode back{};
    EXPECT_EQ(ReadDisplayMode(&packed, &back), 0);
    EXPECT_EQ(ReadDisplayMode(nullptr, &back), 0);
}

// While the show's window is open the screen saver (and the display's power
// saving) stays off, even where the user's setting had allowed it; after, it is allowed again.
TEST(DisplayModes, TheScreenStaysOnWhileTheShowsWindowIsOpen)
{
    ClockUseVirtual(1);
    ASSERT_EQ(StartBackendVideo(), 1);
    SDL_EnableScreenSaver(); // as SDL_VIDEO_ALLOW_SCREENSAVER=1 would leave it
    ASSERT_EQ(OpenWindowedDisplay(0, 0, 640, 360, "", WS_POPUP | WINDOW_CENTRED), DISPLAY_OPEN);
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    CloseDisplay();
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
    ClockUseVirtual(0);
}
