// Second pass: edges smoothed, grain, vignette, frost (docs/effects).
@common
uniform sampler2D texture0;
uniform float postfx;
uniform float time;
@technique Finish
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
flat out uvec2 grain;
flat out vec2 px;
void main() {
    gl_Position = vec4(inPosition, 1.0);
    uv = inTexCoord;
    grain = uvec2(fract(time * vec2(0.37, 0.61)) * 65536.0);
    px = 1.0 / vec2(textureSize(texture0, 0));
}
@fragment
in vec2 uv;
flat in uvec2 grain;
flat in vec2 px;
out vec4 outColor;
vec3 F(ivec2 p) { return texelFetch(texture0, p, 0).rgb; }
void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 Y = vec3(0.299, 0.587, 0.114), c = F(q);
    float m = dot(c, Y), n = dot(F(q - ivec2(0, 1)), Y), s = dot(F(q + ivec2(0, 1)), Y);
    float w = dot(F(q - ivec2(1, 0)), Y), e = dot(F(q + ivec2(1, 0)), Y);
    float lo = min(m, min(min(n, s), min(w, e))), hi = max(m, max(max(n, s), max(w, e)));
    vec2 dir = vec2(s - n, w - e);
    ivec2 o = ivec2(round(clamp(dir / (min(abs(dir.x), abs(dir.y)) + max((n + s + w + e) * 0.03125, 0.0078)), -3.0, 3.0)));
    vec3 b = 0.5 * c + 0.25 * (F(q - o) + F(q + o));
    float l = dot(b, Y);
    c = mix(c, b, (l < lo || l > hi) ? 0.0 : smoothstep(0.05, 0.15, hi - lo) * min(postfx, 1.0));
    vec2 d = uv - 0.5;
    float k = dot(d, d) * postfx;
    uvec2 h = uvec2(q) * uvec2(1664525u, 1013904223u) + grain;
    uint r = (h.x ^ h.y) * 747796405u;
    float z = float((r >> 16) ^ (r & 0xFFFFu)) / 65535.0 - 0.5;
    c = c * (1.0 - k * vec3(1.5, 1.3, 0.9)) + z * 0.04 * postfx;
    outColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
