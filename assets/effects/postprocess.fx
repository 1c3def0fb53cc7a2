// First pass: face, glow, ripple, calm text block, shoulder (docs/effects).
@common
uniform sampler2D texture0;
uniform sampler2D texture0_level4;
uniform sampler2D texture2;
uniform float BGVal;
uniform float Intense;
uniform float time;
@point texture0
@technique PostProcess
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
flat out vec4 wave;
flat out vec3 gain;
flat out ivec4 face;
void main() {
    gl_Position = vec4(inPosition, 1.0);
    uv = inTexCoord;
    float drive = 50.0 / max(Intense, 1.0);
    float t = fract(time * 0.05) * 6.2831853;
    wave = vec4(0.003 + 0.006 * drive, t * 1.4, t * 1.1, 0.0);
    // bloom, face, calm
    gain = vec3(0.35 + 0.8 * drive, min(1.6 / (max(BGVal, 0.0) + 0.6), 1.0) * 0.8, clamp(11.0 - BGVal * 10.0, 0.0, 1.0));
    face = ivec4(textureSize(texture2, 0), 0, int(floor(3.0 * sin(t * 3.0) + 0.5)));
}
@fragment
in vec2 uv;
flat in vec4 wave;
flat in vec3 gain;
flat in ivec4 face;
out vec4 outColor;
vec2 swing(vec2 a) { vec2 p = fract(a) * 2.0 - 1.0; return 4.0 * p * (1.0 - abs(p)); }
void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 c = texture(texture0, uv).rgb, g = texture(texture0_level4, uv).rgb;
    vec2 e = clamp(vec2(0.7 - uv.x, min(uv.y - 0.07, 0.77 - uv.y)) * vec2(16.0, 20.0), 0.0, 1.0),
         w = swing(vec2(uv.y * 3.0, uv.x * 2.0) + wave.yz) * wave.x, z = (uv - vec2(0.523, 0.694)) * vec2(6.4, 3.6);
    float calm = e.x * e.y * gain.z, cover = clamp(max(c.r, max(c.g, c.b)) * 6.25 - 0.25, 0.0, 1.0);
    ivec2 f = clamp(q + ivec2(w * vec2(face.xy)) + face.zw, ivec2(529, 69), ivec2(849, 570));
    // the face (black beyond its box), 2/5 over a box
    c += (1.0 - c) * texelFetch(texture2, f, 0).rgb * gain.y * (1.0 - 0.6 * cover);
    // glow by the room left, squared
    vec3 k = 1.0 - c;
    c = (c + k * k * min(g * (g + 0.5) * gain.x * (1.0 - 0.8 * calm), 1.0)) * (1.0 - 0.72 * calm);
    // brights dimmed under the dots, darks kept; a shoulder from 0.8
    float m = max(max(c.r, c.g), c.b);
    c *= 1.0 - 0.45 * clamp(1.6 - 1.6 * dot(z, z), 0.0, 1.0) * clamp(m * 4.0 - 0.4, 0.0, 1.0);
    m = max(max(max(c.r, c.g), c.b), 0.8);
    outColor = vec4(c * ((5.7056 * m - 3.76448) / ((5.882 * m - 3.7056) * m)), 1.0);
}
