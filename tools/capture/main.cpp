// velunar-capture: renders the show offline (first cut: stills only).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "intro/offline.h"
#include "platform/d3d9.h"
#include "platform/d3dx_texture.h"
#include "platform/process.h"
#include "platform/window.h"

static std::vector<double> Stills;
static std::string OutDir = ".";
static double Seconds = 10;
static int Fps = 60;

static void SaveFrame(Direct3DDevice9* d)
{
    double t = double(OfflineFramesPresented()) / Fps;
    for (double s : Stills) {
        if (t >= s && t - 1.0 / Fps < s) {
            Direct3DSurface9* bb = nullptr;
            d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
            D3DXBuffer* png = nullptr;
            if (!Failed(D3DXSaveSurfaceToFileInMemory(&png, D3DXIFF_PNG, bb, nullptr, nullptr))) {
                char name[512];
                std::snprintf(name, sizeof name, "%s/still-%07.3f.png", OutDir.c_str(), s);
                if (FILE* f = std::fopen(name, "wb")) {
                    std::fwrite(png->GetBufferPointer(), 1, png->GetBufferSize(), f);
                    std::fclose(f);
                }
                png->Release();
            }
            bb->Release();
        }
    }
    if (t >= Seconds) RequestWindowClose();
}

int main(int argc, char** argv)
{
    InitProcess();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") Seconds = std::atof(argv[i + 1]);
        else if (a == "--dir") OutDir = argv[i + 1];
        else if (a == "--still") Stills.push_back(std::atof(argv[i + 1]));
    }
    BeginOfflineRun(Fps, 1);
    OfflineFrameHook = SaveFrame;
    int rc = RunIntro();
    EndOfflineRun();
    return rc;
}
