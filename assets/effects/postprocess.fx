// First post pass: the frame in front of the face (flashes in when BGVal drops
// to 1, fades as it climbs), a soft bloom and a ripple that grow while Intense is
// low. Three reads a pixel, no branches (a software rasterizer runs both sides).
// The bloom reads the frame's sixteenth-size level as a picture of its own.
@common
uniform sampler2D texture0;
uniform sampler2D texture0_level4;
uniform sampler2D texture2;
uniform float BGVal;
uniform float Intense;
uniform float time;
@technique PostProcess
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
flat out vec4 wave;
flat out vec2 gain;
flat out ivec4 face;
void main() {
    gl_Position = vec4(inPosition, 1.0);
    uv = inTexCoord;
    float drive = 50.0 / max(Intense, 1.0);
    float t = fract(time * 0.05) * 6.2831853;
    // ripple strength and phases
    wave = vec4(0.003 + 0.006 * drive, t * 1.4, t * 1.1, 0.0);
    // bloom and face gains
    gain = vec2(0.35 + 0.8 * drive, min(1.6 / (max(BGVal, 0.0) + 0.6), 1.0) * 0.8);
    // face size (ripple in its pixels) and drift in whole rows
    face = ivec4(textureSize(texture2, 0), 0, int(floor(3.0 * sin(t * 3.0) + 0.5)));
}
@fragment
in vec2 uv;
flat in vec4 wave;
flat in vec2 gain;
flat in ivec4 face;
out vec4 outColor;
// a sine-like wave of period 1, cheaper than sin
vec2 swing(vec2 a) { vec2 p = fract(a) * 2.0 - 1.0; return 4.0 * p * (1.0 - abs(p)); }
void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 c = texelFetch(texture0, q, 0).rgb;
    vec2 w = swing(vec2(uv.y * 3.0, uv.x * 2.0) + wave.yz) * wave.x;
    // The bloom: the frame filtered up from a sixteenth of its size, bright parts weighed up.
    vec3 g = texture(texture0_level4, uv + w).rgb;
    // The face lies behind the frame: it shows where the frame is dark, a box stays opaque.
    float cover = clamp(max(c.r, max(c.g, c.b)) * 6.25 - 0.25, 0.0, 1.0);
    ivec2 f = clamp(q + ivec2(w * vec2(face.xy)) + face.zw, ivec2(0), face.xy - 1);
    c += texelFetch(texture2, f, 0).rgb * (gain.y - gain.y * cover);
    // added as light is: it lifts the dark round a bright thing more than the thing itself
    outColor = vec4(c + (1.0 - c) * min(g * (g + 0.5) * gain.x, 1.0), 1.0);
}
