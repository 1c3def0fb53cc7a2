/*
 * Keeps compiled shader effects as records in EffectList, each holding one D3DX effect object, and
 * gives callers handles to them. CreateEffect compiles the source and, once it succeeds, joins the
 * device reset under RESET_EFFECTS with the three walkers below, which lose, restore or release
 * every effect in the list. The setters find a record by handle and pass a technique, texture or
 * float by name to its effect. FreeEffect releases the object and drops the record.
 */
#include "engine/render/effect.h"

#include <cstring>

#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/render/texture.h"
#include "platform/window.h"

namespace {

void LoseEffects()
{
    ListReset(EffectList);
    while (EffectRecord* e = ListNext<EffectRecord>(EffectList))
        if (e->effect) e->effect->OnLostDevice();
}

void RestoreEffects()
{
    ListReset(EffectList);
    while (EffectRecord* e = ListNext<EffectRecord>(EffectList))
        if (e->effect) e->effect->OnResetDevice();
}

void ReleaseEffects()
{
    ListReset(EffectList);
    while (EffectRecord* e = ListNext<EffectRecord>(EffectList)) {
        if (e->effect) e->effect->Release();
        // Nulled so that the setters, which return 0 on a null effect, and the lose and restore
        // walks skip this record.
        e->effect = nullptr;
    }
}

} // namespace

EffectRecord* FindEffect(Handle effect) { return FindRecord<EffectRecord>(EffectList, effect); }

Handle CreateEffect(const char* source)
{
    // An empty or null source, or no device, gives 0 without a message box.
    if (!source || !*source || !Device) return 0;
    EffectRecord* e = ListAdd<EffectRecord>(EffectList);
    if (!e) return 0;
    D3DXBuffer* errors = nullptr;
    // On a failed compile the compiler's messages come back in `errors`.
    if (!Failed(D3DXCreateEffect(Device, source, uint32_t(std::strlen(source)), nullptr, nullptr, 0, nullptr,
                                 &e->effect, &errors))) {
        JoinDeviceReset(RESET_EFFECTS, ResetParticipant{LoseEffects, RestoreEffects, ReleaseEffects});
        return HandleOf(e);
    }
    // With no error buffer the box shows empty text.
    const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    ShowMessageBox(text, "Error CreateEffect!", MB_OK);
    if (errors) errors->Release();
    // The record from ListAdd is still EffectList's current one, so this removes it.
    ListDeleteCurrent(EffectList);
    return 0;
}

int32_t SetEffectTechnique(Handle effect, const char* name)
{
    EffectRecord* e = FindEffect(effect);
    if (!e || !e->effect) return 0;
    // Only D3D_OK counts as success.
    return e->effect->SetTechnique(name) == D3D_OK ? 1 : 0;
}

int32_t SetEffectTexture(Handle effect, const char* name, Handle texture)
{
    EffectRecord* e = FindEffect(effect);
    TextureRecord* t = FindTexture(texture);
    if (!e || !e->effect || !t) return 0;
    // The result of SetTexture is not checked: 1 means only that both records exist.
    e->effect->SetTexture(name, t->texture);
    return 1;
}

int32_t SetEffectFloat(Handle effect, const char* name, float value)
{
    EffectRecord* e = FindEffect(effect);
    if (!e || !e->effect) return 0;
    // 4 is the size of the float.
    e->effect->SetValue(name, &value, 4);
    return 1;
}

int32_t FreeEffect(Handle effect)
{
    EffectRecord* e = FindEffect(effect);
    if (!e) return 0;
    if (e->effect) e->effect->Release();
    // Removes the record FindEffect left current in EffectList.
    ListDeleteCurrent(EffectList);
    return 1;
}
