/*
 * Keeps LightList, whose records each hold a D3DLIGHT9 and the device light slot it is sent to;
 * every change is resent to the device at once through Send. New lights start white with a faint
 * ambient term, point along the normalised (1, 1, 1) diagonal and are enabled. Heading and
 * elevation become a direction through UpdateLightDirection.
 */
#include "engine/scene/light.h"

#include <cmath>

#include "engine/core/angles.h"
#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "platform/d3dx_math.h"

namespace {


D3DVECTOR Diagonal()
{
    // Each component of the normalised diagonal is about 0.577.
    D3DXVECTOR3 d{1, 1, 1}, n{};
    D3DXVec3Normalize(&n, &d);
    return D3DVECTOR{n.x, n.y, n.z};
}

void Send(LightRecord* l)
{
    if (Device) Device->SetLight(uint32_t(l->lightIndex), &l->light);
}

// After a device reset every light points along (1, 1, 1) again and is enabled.
void RestoreLights()
{
    if (!Device) return;
    ListReset(LightList);
    while (LightRecord* l = ListNext<LightRecord>(LightList)) {
        l->light.Direction = Diagonal();
        Send(l);
        Device->LightEnable(uint32_t(l->lightIndex), 1);
    }
}

} // namespace

Handle CreateLight(int32_t kind)
{
    if (!Device) return 0;
    JoinDeviceReset(RESET_LIGHTS, ResetParticipant{nullptr, RestoreLights, nullptr});
    D3DLIGHTTYPE type =
        kind == LIGHT_POINT ? D3DLIGHT_POINT : (kind == LIGHT_SPOT ? D3DLIGHT_SPOT : D3DLIGHT_DIRECTIONAL);
    LightRecord* l = ListAdd<LightRecord>(LightList);
    if (!l) return 0;
    l->kind = KIND_LIGHT;
    D3DLIGHT9& d = l->light;
    d.Type = type;
    d.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    d.Specular = D3DCOLORVALUE{1, 1, 1, 0};
    d.Ambient = D3DCOLORVALUE{0.1f, 0.1f, 0.1f, 0};
    d.Position = D3DVECTOR{0, 0, 0};
    d.Range = 1000.0f;
    d.Falloff = 0.0f;
    d.Attenuation0 = 1.0f;
    d.Attenuation1 = 0.0f;
    d.Attenuation2 = 0.0f;
    d.Theta = d.Phi = 0.0f;
    // The slot number is ListCount taken after the record is added.
    l->lightIndex = ListCount(LightList);
    d.Direction = Diagonal();
    Send(l);
    Device->LightEnable(uint32_t(l->lightIndex), 1);
    return HandleOf(l);
}

int32_t LightColor(Handle light, int32_t rgb)
{
    LightRecord* l = FindRecord<LightRecord>(LightList, light);
    if (!l) return 0;
    uint32_t c = uint32_t(rgb);
    // The low byte is red, the next green and the third blue: 0x0000FF gives pure red at full
    // intensity.
    l->light.Diffuse.r = float(c & 0xFF) / 255.0f;
    l->light.Diffuse.g = float((c >> 8) & 0xFF) / 255.0f;
    l->light.Diffuse.b = float((c >> 16) & 0xFF) / 255.0f;
    Send(l);
    return 1;
}

void SetLightPosition(LightRecord* l, float x, float y, float z)
{
    l->light.Position = D3DVECTOR{x, y, z};
    Send(l);
}

void UpdateLightDirection(LightRecord* l, bool unitForm)
{
    float h = l->heading * (Pi / 180.0f), e = l->elevation * (Pi / 180.0f);
    // With unitForm the vector is already unit length; without it the x term skips cos(e), so
    // heading 90 and elevation 45 give (1, 0.707, 0), which normalises to about (0.816, 0.577, 0).
    float x = unitForm ? std::cos(e) * std::sin(h) : std::sin(h);
    D3DXVECTOR3 d{x, std::sin(e), std::cos(e) * std::cos(h)}, n{};
    D3DXVec3Normalize(&n, &d);
    l->light.Direction = D3DVECTOR{n.x, n.y, n.z};
    Send(l);
}
