// Fixed-function pipeline emulation: picks (and caches) the GL program for the
// device's current states and vertex format and sets its uniforms.
#pragma once
#include <cstdint>

struct Direct3DDevice9;

// Binds the program for drawing `fvf` vertices with the device's state
// (transforms, lighting, material, lights, texture stage 0, alpha test).
// Returns 0 when no program could be made.
uint32_t BindFixedFunction(Direct3DDevice9* device, uint32_t fvf);
// Drops cached programs (device destruction).
void ReleaseFixedFunction();
